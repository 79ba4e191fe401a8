// An ImageBitmap's pixels, as a canvas gives them: RGBA, straight alpha.
// In a worker through an OffscreenCanvas, on the page through a canvas. A
// canvas past the browser's limits (65535 pixels a side in Chromium, 32767
// in Firefox, less area in Safari) draws nothing and reads as transparent,
// so a larger picture is read a tile at a time, each within every browser's.
const TILE = 4096;

const canvasOf = (width, height) => (typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height)
  : Object.assign(document.createElement('canvas'), { width, height }));

export function imagePixels(bitmap) {
  const { width, height } = bitmap;
  const [tileWidth, tileHeight] = [Math.min(width, TILE), Math.min(height, TILE)];
  const context = canvasOf(tileWidth, tileHeight).getContext('2d', { willReadFrequently: true });
  if (width === tileWidth && height === tileHeight) {
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, width, height);
  }
  const data = new Uint8ClampedArray(width * height * 4);
  for (let top = 0; top < height; top += tileHeight) {
    for (let left = 0; left < width; left += tileWidth) {
      const [across, down] = [Math.min(tileWidth, width - left), Math.min(tileHeight, height - top)];
      context.clearRect(0, 0, tileWidth, tileHeight);
      context.drawImage(bitmap, left, top, across, down, 0, 0, across, down);
      const tile = context.getImageData(0, 0, across, down).data;
      for (let row = 0; row < down; ++row) {
        data.set(tile.subarray(row * across * 4, (row + 1) * across * 4), ((top + row) * width + left) * 4);
      }
    }
  }
  return { data, width, height };
}

// Whether the page may read the bitmap's pixels: a browser keeps them from
// it when the picture holds what it counts as from elsewhere (an SVG's
// foreignObject, in Chromium), and such a bitmap cannot go to a worker.
export function pixelsReadable(bitmap) {
  const context = canvasOf(1, 1).getContext('2d');
  context.drawImage(bitmap, 0, 0);
  try {
    context.getImageData(0, 0, 1, 1);
    return true;
  } catch {
    return false;
  }
}
