import { describe, expect, it } from 'vitest';
import { MurtavineHttpError } from '../../platform';
import type { LiveActivity } from '../types';
import {
  EMAIL_TEXTS,
  emailDraftLoadErrorText,
  emailDraftNoticeText,
  hasEmailDraftActivity,
  splitEmailAddresses,
  toEmailDraftEdit,
  toEmailDraftRequest,
} from './emailDrafts';

describe('splitEmailAddresses', () => {
  it.each([
    ['a@x.io, b@x.io; ;c@x.io', ['a@x.io', 'b@x.io', 'c@x.io']],
    ['a@x.io,,;b@x.io', ['a@x.io', 'b@x.io']],
    ['  ', []],
    [' ; , ', []],
    ['only@x.io', ['only@x.io']],
  ])('%j gives %j', (text, expected) => {
    expect(splitEmailAddresses(text)).toEqual(expected);
  });

  it('round-trips a listed draft into the request body', () => {
    const edit = toEmailDraftEdit({
      id: 'd',
      status: 'staged',
      to: ['a@x.io', 'b@x.io'],
      subject: 'Hi',
      bodyMarkdown: '**x**',
    });
    expect(edit).toEqual({
      to: 'a@x.io, b@x.io',
      cc: '',
      bcc: '',
      subject: 'Hi',
      body: '**x**',
      renderedPreviewHtml: '',
    });
    expect(toEmailDraftRequest({ ...edit, cc: 'c@x.io; ;d@x.io' })).toEqual({
      to: ['a@x.io', 'b@x.io'],
      cc: ['c@x.io', 'd@x.io'],
      bcc: [],
      subject: 'Hi',
      body: '**x**',
    });
  });
});

const tool = (message: string, name = 'composeGmail'): LiveActivity => ({
  kind: 'tool_call',
  tool: name,
  message,
});

describe('notice', () => {
  it.each([
    ['after the marker, trimmed', [tool('Prepared email draft:  Quarterly numbers ')], 'Quarterly numbers'],
    [
      'the whole message without the marker',
      [tool('  Drafted a reply ', 'composeOutlook')],
      'Drafted a reply',
    ],
    ['nothing after the marker', [tool('Prepared email draft:   ')], null],
    ['an empty message', [tool('')], null],
    [
      'the first e-mail activity only',
      [tool('Prepared email draft: one'), tool('Prepared email draft: two')],
      'one',
    ],
    [
      'other tools are skipped',
      [{ kind: 'tool_call', tool: 'search', message: 'x' } as LiveActivity, tool('y')],
      'y',
    ],
    ['no e-mail activity', [{ kind: 'thinking', message: 'composeGmail' } as LiveActivity], null],
  ])('%s', (_name, activities, expected) => {
    expect(emailDraftNoticeText(activities)).toBe(expected);
  });

  it.each([
    [[tool('x')], true],
    [[tool('x', 'composeOutlook')], true],
    [[{ kind: 'reading', tool: 'composeGmail', message: '' } as LiveActivity], false],
    [[tool('x', 'sendMail')], false],
    [undefined, false],
  ])('hasEmailDraftActivity(%j) is %s', (activities, expected) => {
    expect(hasEmailDraftActivity(activities)).toBe(expected);
  });
});

describe('load error texts', () => {
  it.each([
    ['401', new MurtavineHttpError('no', 401), EMAIL_TEXTS.accessExpired],
    ['403', new MurtavineHttpError('no', 403), EMAIL_TEXTS.accessExpired],
    ['404', new MurtavineHttpError('missing', 404), EMAIL_TEXTS.gone],
    [
      'other status with a message',
      new MurtavineHttpError('backend_error: boom', 500),
      'backend_error: boom',
    ],
    ['other status without a message', new MurtavineHttpError('', 502), EMAIL_TEXTS.couldNotLoad],
    ['Chromium network failure', new TypeError('Failed to fetch'), EMAIL_TEXTS.unreachable],
    ['WebKit network failure', new TypeError('Load failed'), EMAIL_TEXTS.unreachable],
    [
      'Firefox network failure',
      new TypeError('NetworkError when attempting to fetch resource.'),
      EMAIL_TEXTS.unreachable,
    ],
    ['a parse failure', new SyntaxError('Unexpected token'), EMAIL_TEXTS.couldNotLoad],
    ['a plain value', 'weird', EMAIL_TEXTS.couldNotLoad],
  ])('%s', (_name, failure, expected) => {
    expect(emailDraftLoadErrorText(failure)).toBe(expected);
  });
});
