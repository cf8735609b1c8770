export * from './protocol';
export * from './reducer';
export * from './recovery';
export * from './sockets';
export * from './turnClient';
