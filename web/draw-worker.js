// The page's worker: it loads the package and answers the page's jobs
// (drawing.js), so that the page answers clicks while a picture is drawn.
import { ready, run } from './drawing.js';

ready.then(
  () => postMessage({ ready: true, canvas: typeof OffscreenCanvas === 'function' }),
  (error) => postMessage({ fatal: error.message }),
);
addEventListener('message', async ({ data }) => {
  postMessage(await run(data, (stage) => postMessage({ id: data.id, stage })));
});
