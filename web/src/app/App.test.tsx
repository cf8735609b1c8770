import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from './App';

describe('App', () => {
  it('starts on the connect screen when no server address is stored', async () => {
    render(<App />);
    expect(await screen.findByRole('heading', { name: 'Enter your Murtavine URL' })).toBeInTheDocument();
    expect(screen.getByLabelText('Murtavine URL')).toHaveValue('');
  });
});
