// The fields of the sign-in and registration forms. One sign-in pair serves
// both the sign-in screen and the login dialog, and the e-mail outlives a
// sign-out, so the fields live above the screens rather than inside one.
import { useState } from 'react';

export function useAuthForms() {
  const [loginEmail, setLoginEmail] = useState('');
  const [loginPassword, setLoginPassword] = useState('');
  const [registerEmail, setRegisterEmail] = useState('');
  const [registerPassword, setRegisterPassword] = useState('');
  const [registerFullName, setRegisterFullName] = useState('');
  const [registerInviteKey, setRegisterInviteKey] = useState('');
  return {
    loginEmail,
    setLoginEmail,
    loginPassword,
    setLoginPassword,
    registerEmail,
    setRegisterEmail,
    registerPassword,
    setRegisterPassword,
    registerFullName,
    setRegisterFullName,
    registerInviteKey,
    setRegisterInviteKey,
  };
}
