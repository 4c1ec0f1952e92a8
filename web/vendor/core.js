// The page's way to the shell: named commands over WebKit's script message
// bridge, and the URL under which the shell serves a file it has admitted.

const ASSET_BASE = 'brinvel-asset://localhost/';

function bridge() {
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const handler = handlers && handlers.brinvel;
  if (!handler) throw new Error('the Brinvel shell is not available to this page');
  return handler;
}

// WebKit rejects a reply's error as an Error object; callers compare the text
// itself (for example with "PASSWORD-PROTECTED"), so only the text leaves here.
function errorText(error) {
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Runs the named command with its arguments. Resolves with the command's JSON
// result; rejects with the command's error text as a plain string.
export async function invoke(name, args = {}) {
  try {
    return await bridge().postMessage({ name: String(name), args });
  } catch (error) {
    throw errorText(error);
  }
}

// The URL under which the shell serves the file at `path`, once a command has
// admitted it; any other file is refused. The path's bytes are percent-encoded:
// its text as UTF-8, and each lone surrogate U+DC80–U+DCFF, which stands for a
// byte of a file name that is no UTF-8, as that byte (encodeURIComponent
// would throw on it).
export function assetUrl(path) {
  let encoded = '';
  for (const char of String(path)) {
    const unit = char.charCodeAt(0);
    if (char.length === 1 && unit >= 0xDC80 && unit <= 0xDCFF) {
      encoded += `%${(unit - 0xDC00).toString(16).toUpperCase()}`;
    } else {
      encoded += encodeURIComponent(char);
    }
  }
  return ASSET_BASE + encoded;
}
