// Native file, folder and save dialogs, and a message box. Every call resolves
// with null when the user cancels.

import { invoke } from './core.js';

// [{ name, extensions: ['pdf'] }] with every value as text.
function filterList(filters) {
  if (!Array.isArray(filters)) return [];
  return filters.map((filter) => ({
    name: String(filter.name ?? ''),
    extensions: Array.isArray(filter.extensions) ? filter.extensions.map(String) : [],
  }));
}

// Options: directory (choose a folder), multiple, title, defaultPath, filters.
// Resolves with the chosen path, a list of paths when `multiple`, or null.
export function open(options = {}) {
  return invoke('dialog_open', {
    directory: Boolean(options.directory),
    multiple: Boolean(options.multiple),
    title: String(options.title ?? ''),
    defaultPath: String(options.defaultPath ?? ''),
    filters: filterList(options.filters),
  });
}

// Options: title, defaultPath (the proposed file name), filters.
// Resolves with the chosen path or null.
export function save(options = {}) {
  return invoke('dialog_save', {
    title: String(options.title ?? ''),
    defaultPath: String(options.defaultPath ?? ''),
    filters: filterList(options.filters),
  });
}

// Shows `text` in a message box; kind is 'info', 'warning' or 'error'.
export function message(text, options = {}) {
  return invoke('dialog_message', {
    message: String(text),
    title: String(options.title ?? ''),
    kind: String(options.kind ?? 'info'),
  });
}
