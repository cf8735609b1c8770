#!/usr/bin/env node
// Command-line entry: `node server.mjs --port 0` listens on 127.0.0.1 and prints
// the chosen port as one JSON line, so a test harness can read it from stdout.
// `--demo` starts the sample workspace instead of the tests' fixtures; the line
// then also carries the sign-in to show and the example chats to try. `--keep-sessions FILE`
// keeps the refresh tokens it issues in FILE and takes those an earlier run left there.
import { createFakeService } from './src/service.mjs';
import { DEMO_SIGN_IN, DEMO_TOUR } from './src/demo/index.mjs';

function parseArgs(argv) {
  const options = { port: 0 };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--port') {
      options.port = Number(argv[(i += 1)]);
    } else if (arg.startsWith('--port=')) {
      options.port = Number(arg.slice('--port='.length));
    } else if (arg === '--demo') {
      options.demo = true;
    } else if (arg === '--keep-sessions') {
      options.keptSessions = argv[(i += 1)];
      if (!options.keptSessions) throw new Error('--keep-sessions needs a file');
    } else if (arg === '--registration') {
      options.registrationEnabled = argv[(i += 1)] !== 'off';
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    throw new Error('--port must be an integer between 0 and 65535');
  }
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(2);
}

const service = createFakeService(options);
const port = await service.listen(options.port);
const ready = { port };
if (options.demo) {
  ready.demo = { email: DEMO_SIGN_IN.email, password: DEMO_SIGN_IN.password };
  ready.tour = DEMO_TOUR;
}
process.stdout.write(`${JSON.stringify(ready)}\n`);

const stop = () => {
  service.close().finally(() => process.exit(0));
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
