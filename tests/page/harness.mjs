// What the page's browser tests stand on: a local server for the real web/
// files under the window's content policy, a stand-in for the shell's message
// bridge that the test answers, the backend's real replies, and Chromium.

import { spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const SOURCE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const WEB_DIR = path.join(SOURCE_DIR, 'web');
export const FIXTURES = path.join(SOURCE_DIR, 'tests/fixtures');
const POLICY_FILE = path.join(SOURCE_DIR, 'src/shell/content-policy.txt');
const NONCE_PLACEHOLDER = 'BRINVEL_STYLE_NONCE';

// ---- The page under the window's policy ----

// The text between the page's one module script's tags: the shell hashes
// exactly this, so the test does too.
export function inlineScript(page) {
  const match = /<script type="module">([\s\S]*?)<\/script>/.exec(page);
  if (!match) throw new Error('the page has no inline module script');
  return match[1];
}

// The policy as the shell sends it with the page: the template with the
// page script's hash and this response's style nonce filled in.
export function pagePolicy(page, nonce) {
  const template = readFileSync(POLICY_FILE, 'utf8').trim();
  const hash = createHash('sha256').update(inlineScript(page), 'utf8').digest('base64');
  return template.replace('{script-hashes}', `'sha256-${hash}'`).replace('{style-nonce}', `'nonce-${nonce}'`);
}

// Serves /index.html (a fresh nonce each time) and the /vendor/ modules from
// web/, nothing else.
export async function startServer() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const file = url.pathname === '/' ? '/index.html' : url.pathname;
    if (file === '/index.html') {
      const page = readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');
      const nonce = randomBytes(18).toString('base64');
      response.writeHead(200, {
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Security-Policy': pagePolicy(page, nonce),
        'Cache-Control': 'no-store',
      });
      response.end(page.replace(NONCE_PLACEHOLDER, nonce));
      return;
    }
    if (/^\/vendor\/[a-z]+\.js$/.test(file)) {
      let text;
      try {
        text = readFileSync(path.join(WEB_DIR, file));
      } catch {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-store' });
      response.end(text);
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => server.close() };
}

// ---- The backend's replies ----

export const ok = (value) => ({ ok: true, value });
export const fail = (error) => ({ ok: false, error });
export const cancelled = ok(null);

// Runs the real commands (through the same router as the window) for each
// [name, args] and returns their replies in order.
export function backendReplies(requests) {
  const program = process.env.BRINVEL_PAGE_REPLIES;
  if (!program) throw new Error('BRINVEL_PAGE_REPLIES must name the page_replies program');
  const args = requests.flatMap(([name, commandArgs]) => [name, JSON.stringify(commandArgs)]);
  const run = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error(`page_replies failed (${run.status}): ${run.stderr}`);
  return JSON.parse(run.stdout);
}

// ---- The bridge stand-in ----

// Runs in the page before its own script: the WebKit message handler that
// core.js talks to, forwarding every command to the test, rejecting with an
// Error carrying the text as WebKit does. It also counts replies not yet
// delivered, and records policy violations.
function bridgeInitScript() {
  window.__bridgePending = 0;
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sample}`);
  });
  // Only the shell serves brinvel-asset: URLs. Chromium hands a frame's
  // navigation to a scheme it does not know to the system's protocol handler
  // and from then on drops input to the page (clicks after a screenshot, a
  // reload or a second open page go nowhere). A sandboxed frame may not hand
  // it off; its src stays as the page set it, which is what the tests read.
  document.addEventListener('DOMContentLoaded', () => document.getElementById('pdf')?.setAttribute('sandbox', ''));
  window.webkit = {
    messageHandlers: {
      brinvel: {
        postMessage(message) {
          window.__bridgePending += 1;
          return window.__brinvelAnswer(JSON.stringify(message)).then((text) => {
            window.__bridgePending -= 1;
            const reply = JSON.parse(text);
            if (reply.ok) return reply.value;
            throw new Error(reply.error);
          });
        },
      },
    },
  };
}

function deferred() {
  let release;
  const promise = new Promise((resolve) => { release = resolve; });
  let arrived;
  const arrival = new Promise((resolve) => { arrived = resolve; });
  return { promise, release, arrival, arrived, deferred: true };
}

// The shell as the test plays it: every command the page sends is recorded
// and answered with the next reply queued for its name.
export class Bridge {
  constructor() {
    this.calls = [];
    this.queues = new Map();
    this.unexpected = [];
    this.held = 0;
  }

  // Queues replies for the next calls of `name`, in order.
  reply(name, ...replies) {
    if (!this.queues.has(name)) this.queues.set(name, []);
    this.queues.get(name).push(...replies);
    return this;
  }

  // Queues a reply that waits until the test calls release(reply); arrival
  // resolves when the page's call has come in.
  defer(name) {
    const d = deferred();
    this.reply(name, d);
    return d;
  }

  callsOf(name) {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  leftOver() {
    return [...this.queues].filter(([, queue]) => queue.length > 0).map(([name]) => name);
  }

  async answer(text) {
    const { name, args } = JSON.parse(text);
    this.calls.push({ name, args });
    let next = (this.queues.get(name) ?? []).shift();
    if (next === undefined) {
      this.unexpected.push(name);
      next = fail(`the test gave no reply for ${name}`);
    }
    if (next.deferred) {
      this.held += 1;
      next.arrived();
      const reply = await next.promise;
      this.held -= 1;
      next = reply;
    }
    return JSON.stringify(next);
  }

  // Waits until every reply that is not held back has been handled by the page.
  async settle(page) {
    for (let tries = 0; tries < 2000; tries += 1) {
      const pending = await page.evaluate(() => new Promise((resolve) => {
        setTimeout(() => resolve(window.__bridgePending), 0);
      }));
      if (pending === this.held) return;
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
    throw new Error('the page did not settle');
  }
}

// ---- Chromium ----

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.BRINVEL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Pages on the served index.html with the bridge stand-in in place, kept per
// window size and locale: starting a page costs far more than reloading one,
// and a reload gives the page a fresh document, script and state.
export class PagePool {
  constructor(browser, url) {
    this.browser = browser;
    this.url = url;
    this.idle = new Map();
  }

  // A page just loaded, with a fresh bridge; console messages about the
  // content policy and uncaught page errors are collected in `problems`.
  async acquire({ width = 1100, height = 720, locale = 'en-US' } = {}) {
    const key = JSON.stringify([width, height, locale]);
    const session = this.idle.get(key)?.pop() ?? await this.create(key, { width, height, locale });
    session.bridge = new Bridge();
    session.problems = [];
    await session.page.goto(this.url);
    await session.page.waitForFunction(() => document.readyState === 'complete');
    return session;
  }

  // Back to the pool after a clean finish; a page left in an unknown state is closed.
  async release(session, clean) {
    if (!clean) {
      await session.context.close();
      return;
    }
    if (!this.idle.has(session.key)) this.idle.set(session.key, []);
    this.idle.get(session.key).push(session);
  }

  async create(key, { width, height, locale }) {
    const context = await this.browser.newContext({ viewport: { width, height }, locale });
    const page = await context.newPage();
    const session = { key, context, page, bridge: null, problems: [] };
    page.on('console', (message) => {
      if (/content.security.policy/i.test(message.text())) session.problems.push(message.text());
    });
    page.on('pageerror', (error) => session.problems.push(`page error: ${error.message}`));
    await page.exposeFunction('__brinvelAnswer', (text) => session.bridge.answer(text));
    await page.addInitScript(bridgeInitScript);
    return session;
  }
}
