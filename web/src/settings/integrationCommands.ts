// The connection commands the settings panels call, typed. In a browser the
// rows of browserCommands.ts serve them.
import { invokeCommand } from '../platform';
import type {
  GoogleIntegrationStatus,
  IntegrationSettingsStatus,
  MicrosoftIntegrationStatus,
  SlackConnectionStatus,
} from './integrationTypes';

export const getIntegrationSettingsStatus = (accessToken: string) =>
  invokeCommand<IntegrationSettingsStatus>('murtavine_integration_settings_status', { accessToken });

export const getGoogleIntegrationStatus = (accessToken: string) =>
  invokeCommand<GoogleIntegrationStatus>('murtavine_google_integration_status', { accessToken });

export const disconnectGoogleIntegration = (accessToken: string) =>
  invokeCommand<unknown>('murtavine_google_integration_disconnect', { accessToken });

export const disconnectMicrosoftIntegration = (accessToken: string) =>
  invokeCommand<unknown>('murtavine_microsoft_integration_disconnect', { accessToken });

export const configureSlackBotToken = (accessToken: string, label: string, botToken: string) =>
  invokeCommand<SlackConnectionStatus>('murtavine_slack_configure_bot_token', {
    accessToken,
    label,
    botToken,
  });

export const googleDesktopConnect = (accessToken: string) =>
  invokeCommand<unknown>('murtavine_google_integration_desktop_connect', { accessToken });

export const microsoftDesktopConnect = (accessToken: string) =>
  invokeCommand<MicrosoftIntegrationStatus>('murtavine_microsoft_integration_desktop_connect', {
    accessToken,
  });
