// The desktop's file manager and link handlers.

import { invoke } from './core.js';

// Opens the file manager with the file at `path` selected.
export function revealItemInDir(path) {
  return invoke('opener_reveal', { path: String(path) });
}

// Opens a mailto:, tel:, http: or https: link with the desktop's handler;
// the shell refuses any other scheme.
export function openUrl(url) {
  return invoke('opener_open_url', { url: String(url) });
}
