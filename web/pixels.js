// An ImageBitmap's pixels, as a canvas gives them: RGBA, straight alpha.
// In a worker through an OffscreenCanvas, on the page through a canvas.
export function imagePixels(bitmap) {
  const { width, height } = bitmap;
  const canvas = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(width, height)
    : Object.assign(document.createElement('canvas'), { width, height });
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, width, height);
}
