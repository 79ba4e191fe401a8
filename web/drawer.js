// Drawing off the page's thread. Jobs go to a module worker that runs
// drawing.js; one asked for while another runs stops that one (its worker
// ends, and a new one starts), so that the latest choice is drawn at once.
// Where a module worker cannot start, drawing.js runs on the page itself.

/** What a job stopped by a newer one rejects with. */
export const STOPPED = Symbol('stopped');

// drawing.js on the page's own thread, behind a worker's interface.
async function pageWorker() {
  const { ready, run } = await import('./drawing.js');
  await ready;
  const listeners = [];
  return {
    canvas: true,
    postMessage(job) {
      const tell = (data) => listeners.forEach((listener) => listener({ data }));
      setTimeout(async () => tell(await run(job, (stage) => tell({ id: job.id, stage }))));
    },
    addEventListener(type, listener) {
      if (type === 'message') listeners.push(listener);
    },
    terminate() {},
  };
}

// A module worker once it has said it is ready; null when none can start.
function moduleWorker() {
  let worker;
  try {
    worker = new Worker(new URL('./draw-worker.js', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(null);
  }
  return new Promise((resolve, reject) => {
    const first = ({ data }) => {
      worker.removeEventListener('message', first);
      if (data.fatal !== undefined) {
        reject(new Error(data.fatal));
      } else {
        worker.canvas = data.canvas;
        resolve(worker);
      }
    };
    worker.addEventListener('message', first);
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      worker.terminate();
      resolve(null);
    }, { once: true });
  });
}

export function createDrawer() {
  let onPage = false;
  let worker = null; // a promise of it
  let held = null; // the key of the picture the worker holds
  let current = null; // { id, resolve, reject, stage }
  let lastId = 0;

  function start() {
    held = null;
    worker = (onPage ? pageWorker() : moduleWorker().then((started) => {
      if (started !== null) return started;
      onPage = true;
      return pageWorker();
    })).then((started) => {
      started.addEventListener('message', ({ data }) => {
        if (current === null || data.id !== current.id) return;
        if (data.stage !== undefined) {
          current.stage(data.stage);
          return;
        }
        const { resolve } = current;
        current = null;
        held = data.holds;
        resolve(data);
      });
      return started;
    });
    worker.catch(() => {});
  }

  // Ends the job in hand, if any, and the worker with it.
  function stop() {
    if (current === null) return;
    current.reject(STOPPED);
    current = null;
    worker.then((running) => running.terminate());
    if (!onPage) start();
  }

  start();
  return {
    /** Whether the worker reads an image's pixels itself (it has an OffscreenCanvas). */
    async readsPixels() {
      return (await worker).canvas;
    },
    stop,
    /**
     * The answer to `job` for the picture `source` ({ key, data }), its
     * data sent only when the worker does not hold it; `stage(name)` hears
     * of its progress.
     */
    draw(job, source, stage = () => {}) {
      stop();
      const id = ++lastId;
      const answer = new Promise((resolve, reject) => {
        current = { id, resolve, reject, stage };
      });
      worker.then((running) => {
        if (current?.id !== id) return;
        const message = { ...job, id, key: source.key };
        if (held !== source.key) {
          message.source = source.data;
          held = source.key;
        }
        try {
          running.postMessage(message);
        } catch (error) {
          // A picture the browser will not copy to the worker: the job's answer is why.
          held = null;
          const { resolve } = current;
          current = null;
          resolve({ id, error: { name: error.name, message: error.message, result: null } });
        }
      }, (error) => {
        if (current?.id === id) current.reject(error);
      });
      return answer;
    },
  };
}
