// Controls for live-document saves, below "/__control/live/": hold saves until
// released (later saves queue behind the held ones), answer the next saves 409
// "stale_revision", and a sink where a page in a sandboxed frame posts
// anything it managed to obtain (kept for the tests to read).
import { knowledgeRoutes } from './knowledge.mjs';

const MAX_PROBE_REPORTS = 100;
const UPDATE_PATH = '/knowledge/documents/:path*/update';
const update = knowledgeRoutes.find((route) => route.method === 'PUT' && route.path === UPDATE_PATH);

export function createLiveDocuments() {
  let holding = false;
  let held = [];
  let conflicts = 0;
  let probes = [];

  const live = {
    reset() {
      live.release();
      holding = false;
      conflicts = 0;
      probes = [];
    },
    release() {
      const waiting = held;
      held = [];
      for (const resume of waiting) resume();
    },
    /** Waits while saves are held; answers whether this save is refused as stale. */
    async beforeSave() {
      if (holding) await new Promise((resume) => held.push(resume));
      if (conflicts > 0) {
        conflicts -= 1;
        return true;
      }
      return false;
    },
    handleControl(method, name, body) {
      switch (`${method} ${name}`) {
        case 'POST hold':
          holding = body.hold !== false;
          if (!holding) live.release();
          return { holding, held: held.length };
        case 'GET hold':
          return { holding, held: held.length };
        case 'POST conflict':
          conflicts = Number.isInteger(body.count) && body.count > 0 ? body.count : 1;
          return { conflicts };
        case 'POST probe':
          if (probes.length < MAX_PROBE_REPORTS) probes.push({ at: new Date().toISOString(), report: body });
          return { ok: true };
        case 'GET probe':
          return probes;
        default:
          return undefined;
      }
    },
  };
  return live;
}

/** The document save, held or refused by the controls above before the knowledge half answers it. */
export const liveDocumentRoutes = [
  {
    method: 'PUT',
    path: UPDATE_PATH,
    handler: async (ctx) => {
      if (await ctx.liveDocuments.beforeSave()) {
        return { status: 409, body: { error: { code: 'stale_revision', message: 'Revision moved' }, detail: null } };
      }
      return update.handler(ctx);
    },
  },
];
