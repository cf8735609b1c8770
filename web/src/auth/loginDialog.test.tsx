import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { LoginModal } from './AccountScreens';
import { createAuthFormsStore, type FormSession } from './authForms';
import { AUTH_TEXTS } from './authTexts';

function session(logIn: FormSession['logIn']): FormSession {
  return {
    forms: createAuthFormsStore(),
    configReady: true,
    registrationEnabled: true,
    registrationDomains: [],
    logIn,
    register: vi.fn(),
    openRegisterPage: vi.fn(),
  };
}

function open(value: FormSession) {
  act(() => value.forms.dispatch({ type: 'dialogOpened' }));
}

describe('the login dialog', () => {
  it('is drawn only while opened; closing drops the password and the error, not the e-mail', async () => {
    const value = session(vi.fn().mockRejectedValue(new Error('Invalid email or password.')));
    render(<LoginModal session={value} busy={false} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    open(value);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'ada@example.test');
    await user.type(screen.getByLabelText('Password'), 'wrong');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(await screen.findByText('Invalid email or password.')).toBeInTheDocument();
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Close login modal' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    open(value);
    expect(screen.getByLabelText('Email')).toHaveValue('ada@example.test');
    expect(screen.getByLabelText('Password')).toHaveValue('');
    expect(screen.queryByText('Invalid email or password.')).toBeNull();
  });

  it.each([
    ['a kept session closes it', true, null],
    [
      'a session whose tokens were not kept leaves it up with the reason',
      false,
      AUTH_TEXTS.loginNotPersisted,
    ],
  ])('%s', async (_, kept, error) => {
    const logIn = vi.fn().mockResolvedValue(kept);
    const value = session(logIn);
    render(<LoginModal session={value} busy={false} />);
    open(value);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), ' ada@example.test ');
    await user.type(screen.getByLabelText('Password'), ' pw ');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(logIn).toHaveBeenCalledWith({ email: 'ada@example.test', password: 'pw' });
    if (error === null) {
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(value.forms.read().signIn.password).toBe('');
    } else {
      expect(await screen.findByText(error)).toBeInTheDocument();
      expect(screen.getByLabelText('Password')).toHaveValue(' pw ');
    }
  });

  it('asks nothing of the session while a field is empty', async () => {
    const logIn = vi.fn();
    const value = session(logIn);
    render(<LoginModal session={value} busy={false} />);
    open(value);
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email'), 'ada@example.test');
    await user.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.getByText(AUTH_TEXTS.loginMissing)).toBeInTheDocument();
    expect(logIn).not.toHaveBeenCalled();
  });
});
