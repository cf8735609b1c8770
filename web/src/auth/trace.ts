// Session trace lines: a prefix, the ISO time and a step name. Callers pass
// flags and ids only; no token ever goes into the data.
export type TraceData = Record<string, unknown>;

function line(prefix: string, step: string): string {
  return `${prefix}${new Date().toISOString()}] ${step}`;
}

export function makeTracer(prefix: '[auth-debug ' | '[auth-controller ') {
  return {
    step(step: string, data?: TraceData): void {
      if (data === undefined) console.info(line(prefix, step));
      else console.info(line(prefix, step), data);
    },
    warn(step: string, data: TraceData | undefined, error?: unknown): void {
      console.warn(line(prefix, step), data ?? {}, error);
    },
  };
}

export const since = (start: number): number => Math.round(performance.now() - start);
