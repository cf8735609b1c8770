import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CommandFailure, installFakeBridge } from '../test/fakeBridge';
import {
  BASE_URL_STORAGE_KEY,
  normalizeServerUrl,
  readStoredBaseUrl,
  resetServerOriginForTests,
  serviceApiBase,
  setMurtavineBaseUrl,
} from './serverAddress';

const M = {
  empty: 'Enter your Murtavine URL.',
  invalid: 'Enter a valid Murtavine URL.',
  scheme: 'Murtavine URL must start with http:// or https://.',
  host: 'Murtavine URL must include a host.',
  baseOnly: 'Enter the base URL only, without a path, query, or hash.',
};

describe('normalizeServerUrl', () => {
  it.each([
    ['  https://murtavine.example.com  ', 'https://murtavine.example.com'],
    ['HTTPS://Murtavine.Example.COM', 'https://murtavine.example.com'],
    ['https://murtavine.example.com:443', 'https://murtavine.example.com'],
    ['http://murtavine.example.com:80/', 'http://murtavine.example.com'],
    ['http://127.0.0.1:8000/', 'http://127.0.0.1:8000'],
    ['https://user:secret@host.example:8443', 'https://host.example:8443'],
    ['https://host.example/?', 'https://host.example'],
    ['https://host.example/#', 'https://host.example'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
  ])('accepts %j as %j', (input, expected) => {
    expect(normalizeServerUrl(input)).toBe(expected);
  });

  it.each([
    ['', M.empty],
    ['   ', M.empty],
    ['not a url', M.invalid],
    ['murtavine.example.com', M.invalid],
    ['localhost:8000', M.scheme],
    ['ftp://host.example', M.scheme],
    ['file:///etc/passwd', M.scheme],
    ['https://host.example/v1', M.baseOnly],
    ['https://host.example/path/', M.baseOnly],
    ['https://host.example?x=1', M.baseOnly],
    ['https://host.example#frag', M.baseOnly],
  ])('refuses %j with %j', (input, message) => {
    expect(() => normalizeServerUrl(input)).toThrow(message);
  });
});

describe('stored and applied address', () => {
  beforeEach(() => resetServerOriginForTests());
  afterEach(() => delete window.__MURTAVINE_IPC__);

  it('starts on the default origin and follows an applied address', async () => {
    expect(serviceApiBase()).toBe('http://127.0.0.1:8000/v1');
    await expect(setMurtavineBaseUrl(' HTTPS://Hub.Example/ ')).resolves.toBe('https://hub.example');
    expect(serviceApiBase()).toBe('https://hub.example/v1');
    expect(localStorage.getItem(BASE_URL_STORAGE_KEY)).toBe('https://hub.example');
    expect(readStoredBaseUrl()).toBe('https://hub.example');
  });

  it('removes a stored value that fails the check when it is read', () => {
    localStorage.setItem(BASE_URL_STORAGE_KEY, 'https://hub.example/v1');
    expect(readStoredBaseUrl()).toBeNull();
    expect(localStorage.getItem(BASE_URL_STORAGE_KEY)).toBeNull();
  });

  it('tells the desktop side first and changes nothing when it refuses', async () => {
    const bridge = installFakeBridge({ murtavine_set_base_url: () => null });
    await setMurtavineBaseUrl('https://hub.example');
    expect(bridge.calls).toEqual([
      { command: 'murtavine_set_base_url', args: { baseUrl: 'https://hub.example' } },
    ]);

    const refusal = { code: 'invalid_path', message: 'bad address', status: null };
    bridge.handlers.murtavine_set_base_url = () => {
      throw new CommandFailure(refusal);
    };
    await expect(setMurtavineBaseUrl('https://other.example')).rejects.toBe(refusal);
    expect(serviceApiBase()).toBe('https://hub.example/v1');
    expect(localStorage.getItem(BASE_URL_STORAGE_KEY)).toBe('https://hub.example');
  });
});
