// How this build introduces itself to the notes web service.
export const OAUTH_CLIENT_ID = "app_linux";
export const OAUTH_REDIRECT_URI = "pennova://oauth/callback";
export const OAUTH_DEVICE_NAME = "Pennova Linux";
export const OAUTH_PLATFORM = "linux";
