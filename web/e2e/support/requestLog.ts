// The fake service's log of the requests it received (its "requests" control).
import type { FakeService } from './fixtures';

export interface LoggedRequest {
  time: string;
  method: string;
  path: string;
  query: string;
  authorization: string | null;
  contentType: string | null;
  body: string | null;
}

/** The logged requests, only those to `path` and with `method` where given. */
export function requests(fake: FakeService, path?: string, method?: string): Promise<LoggedRequest[]> {
  const filter = new URLSearchParams();
  if (path !== undefined) filter.set('path', path);
  if (method !== undefined) filter.set('method', method);
  const query = filter.toString();
  return fake.control<LoggedRequest[]>(query ? `requests?${query}` : 'requests', undefined, 'GET');
}
