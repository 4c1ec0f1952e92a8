// The page (web/index.html) in headless Chromium: its load state, texts,
// verdicts, flows and layout, under the window's content policy, through the
// shell's real client modules. Every reply the stand-in bridge gives is the
// real backend's (page_replies) for statements in tests/fixtures; the few
// derived replies say which one field they change and why.

import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  FIXTURES, PagePool, WEB_DIR, backendReplies, cancelled, fail, inlineScript, launchBrowser, ok, startServer,
} from './harness.mjs';

const corpus = (name) => path.join(FIXTURES, 'corpus', name);
const S = {
  reconciled: corpus('s01_R1_reportlab-std.pdf'),
  chainOnly: corpus('s04_C1_lo-html.pdf'),
  totalsAndDates: corpus('s05_T1_chromium-abs.pdf'),
  datesOnly: corpus('s06_D1_chromium-table.pdf'),
  threePages: corpus('s09_R4_reportlab-std.pdf'),
  unverified: corpus('s12_U1_reportlab-ttf.pdf'),
  oneRow: corpus('s13_R6_chromium-abs.pdf'),
  emptyPassword: corpus('s14_R1_reportlab-std_enc-r4-aes.pdf'),
  locked: corpus('s15_R3_chromium-table_userpw-r6.pdf'),
  lockedNoPassword: corpus('s16_R3_lo-fodt_userpw-r4-aes_nopw.pdf'),
  noTextLayer: corpus('s17_R1_reportlab-std_image.pdf'),
  noTable: corpus('s18_NT_reportlab-std.pdf'),
  long: path.join(FIXTURES, 'page', 's22_LONG_reportlab-std.pdf'),
};
const LOCKED_PASSWORD = 's3cret';
const HOSTILE = 'R&amp;D <b>north';  // markup if it were ever taken as HTML

// A path as the shell carries it to the page: each byte of a file name that is
// no UTF-8 is a lone surrogate U+DC80–U+DCFF. These are the bytes it names.
function pathBytes(text) {
  const parts = [];
  for (const char of text) {
    const unit = char.charCodeAt(0);
    parts.push(char.length === 1 && unit >= 0xDC80 && unit <= 0xDCFF ? Buffer.from([unit - 0xDC00]) : Buffer.from(char));
  }
  return Buffer.concat(parts);
}

// Each byte percent-encoded as encodeURIComponent encodes an ASCII one.
function percentBytes(bytes) {
  return [...bytes].map((b) => (b < 0x80 ? encodeURIComponent(String.fromCharCode(b))
    : `%${b.toString(16).toUpperCase()}`)).join('');
}

let work;     // temporary folder for the statements' copies and every file the backend writes
let F;        // paths made in it
let R;        // the backend's replies by name
let browser;
let server;
let pages;
// Scenarios of one group run side by side, each on its own page.
const CONCURRENCY = Number(process.env.BRINVEL_PAGE_CONCURRENCY || 4);

function prepareFiles() {
  work = mkdtempSync(path.join(os.tmpdir(), 'brinvel-page-'));
  const at = (...parts) => path.join(work, ...parts);
  for (const folder of ['named', 'batch-in', 'empty-in', 'saved', `${HOSTILE} saved`, 'y'.repeat(180)]) {
    mkdirSync(at(folder));
  }
  writeFileSync(at(`${HOSTILE} blocked`), 'a file where a folder should be');
  F = {
    march: at('named', 'March.PDF'),
    doublePdf: at('named', 'a.pdf.pdf'),
    scan: at('named', 'scan'),
    hostile: at('named', `${HOSTILE}.pdf`),
    batchIn: at('batch-in'),
    emptyIn: at('empty-in'),
    csvOut: at('csv-out'),
    blockedOut: at(`${HOSTILE} blocked`, 'sub'),
    savedCsv: at('saved', 's01_R1_reportlab-std.csv'),
    hostileCsv: at(`${HOSTILE} saved`, 'March.csv'),
    longCsv: at('y'.repeat(180), 'statement.csv'),
    blockedCsv: at(`${HOSTILE} blocked`, 'x.csv'),
  };
  for (const copy of [F.march, F.doublePdf, F.scan, F.hostile]) copyFileSync(S.reconciled, copy);
  copyFileSync(S.reconciled, at('batch-in', 'a-reconciled.pdf'));
  copyFileSync(S.noTextLayer, at('batch-in', 'b-image.pdf'));
  copyFileSync(S.lockedNoPassword, at('batch-in', 'c-locked.pdf'));
  copyFileSync(S.chainOnly, at('batch-in', `d ${HOSTILE}.pdf`));

  // Names from an old archive, in Latin-1: the file system takes them as bytes.
  F.latin1Dir = at('archives \udce9t\udce9');
  F.latin1 = path.join(F.latin1Dir, 'relev\udce9 ao\udcfbt.pdf');
  F.latin1Csv = path.join(F.latin1Dir, 'relev\udce9 ao\udcfbt.csv');
  F.latin1Out = at('sorties \udce9t\udce9');
  mkdirSync(pathBytes(F.latin1Dir));
  mkdirSync(pathBytes(F.latin1Out));
  copyFileSync(S.reconciled, pathBytes(F.latin1));
}

function computeReplies() {
  const analyse = (file, password = '') => ['analyse_statement', { path: file, password }];
  const saveCsv = (file, outPath, password = '') => ['save_csv', { path: file, password, outPath }];
  const requests = {
    reconciled: analyse(S.reconciled),
    chainOnly: analyse(S.chainOnly),
    totalsAndDates: analyse(S.totalsAndDates),
    datesOnly: analyse(S.datesOnly),
    threePages: analyse(S.threePages),
    unverified: analyse(S.unverified),
    oneRow: analyse(S.oneRow),
    emptyPassword: analyse(S.emptyPassword),
    lockedAsked: analyse(S.locked),
    lockedWrong: analyse(S.locked, 'wrong'),
    lockedSpaced: analyse(S.locked, ` ${LOCKED_PASSWORD} `),
    locked: analyse(S.locked, LOCKED_PASSWORD),
    noTextLayer: analyse(S.noTextLayer),
    noTable: analyse(S.noTable),
    long: analyse(S.long),
    march: analyse(F.march),
    doublePdf: analyse(F.doublePdf),
    scan: analyse(F.scan),
    hostile: analyse(F.hostile),
    missing: analyse(path.join(work, 'gone.pdf')),
    saved: saveCsv(S.reconciled, F.savedCsv),
    savedAgain: saveCsv(S.reconciled, F.savedCsv),
    savedHostile: saveCsv(F.march, F.hostileCsv),
    savedLong: saveCsv(S.reconciled, F.longCsv),
    savedLocked: saveCsv(S.locked, F.savedCsv, LOCKED_PASSWORD),
    saveTotalsAndDates: saveCsv(S.totalsAndDates, F.savedCsv),
    saveBlocked: saveCsv(S.totalsAndDates, F.blockedCsv),
    batch: ['convert_many', { inputs: [F.batchIn], outDir: F.csvOut, password: '' }],
    batchEmpty: ['convert_many', { inputs: [F.emptyIn], outDir: F.csvOut, password: '' }],
    batchBlocked: ['convert_many', { inputs: [F.batchIn], outDir: F.blockedOut, password: '' }],
    latin1: analyse(F.latin1),
    savedLatin1: saveCsv(F.latin1, F.latin1Csv),
    batchLatin1: ['convert_many', { inputs: [F.latin1Dir], outDir: F.latin1Out, password: '' }],
  };
  const names = Object.keys(requests);
  const replies = backendReplies(names.map((name) => requests[name]));
  R = Object.fromEntries(names.map((name, i) => [name, replies[i]]));
}

// A real reply with one field changed, for a case that no statement gives.
function derived(reply, change) {
  const copy = structuredClone(reply);
  change(copy.value);
  return copy;
}

before(async () => {
  prepareFiles();
  computeReplies();
  server = await startServer();
  browser = await launchBrowser();
  pages = new PagePool(browser, server.url);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// ---- Sessions ----

// One fresh page per scenario; at its end the content policy was never
// violated, the page raised nothing, and every command was expected.
function scenario(name, fn, options = {}) {
  test(name, async () => {
    const s = await pages.acquire(options);
    s.settle = () => s.bridge.settle(s.page);
    let clean = false;
    try {
      await fn(s);
      await s.settle();
      assert.deepEqual(await s.page.evaluate(() => window.__violations), [], 'content policy violations');
      assert.deepEqual(s.problems, [], 'policy messages or page errors');
      assert.deepEqual(s.bridge.unexpected, [], 'commands without a reply');
      assert.deepEqual(s.bridge.leftOver(), [], 'replies never asked for');
      clean = true;
    } finally {
      await pages.release(s, clean);
    }
  });
}

async function choose(s, file, reply) {
  s.bridge.reply('dialog_open', ok(file)).reply('analyse_statement', reply);
  await s.page.click('#pick');
  await s.settle();
}

async function saveTo(s, outPath, reply) {
  s.bridge.reply('dialog_save', ok(outPath)).reply('save_csv', reply);
  await s.page.click('#save');
  await s.settle();
}

async function convertFolder(s, folder, outDir, reply) {
  s.bridge.reply('dialog_open', ok(folder), ok(outDir)).reply('convert_many', reply);
  await s.page.click('#pickFolder');
  await s.settle();
}

// Everything a user can see or use, read in one go.
function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => el.checkVisibility();
    const verdict = $('verdict');
    const strong = verdict.querySelector('strong');
    const list = verdict.querySelector('ul');
    return {
      fileLabel: $('fileLabel').textContent,
      msg: $('msg').textContent,
      pwShown: shown($('pwRow')),
      pwValue: $('pw').value,
      placeholderShown: shown($('pdfEmpty')),
      frameShown: shown($('pdf')),
      frameSrc: $('pdf').getAttribute('src'),
      rowsTitle: $('rowsTitle').textContent,
      verdictShown: shown(verdict),
      verdictClass: verdict.className,
      headline: strong ? strong.textContent : null,
      body: strong && strong.nextSibling ? strong.nextSibling.textContent : null,
      details: list ? [...list.children].map((li) => li.textContent) : null,
      tableShown: shown($('tbl')),
      rows: [...$('tbl').tBodies[0].rows].map((tr) => [...tr.cells].map((td) => td.textContent)),
      footerShown: shown($('footer')),
      confirmShown: shown($('confirmRow')),
      confirmTicked: $('confirm').checked,
      saveDisabled: $('save').disabled,
      revealShown: shown($('reveal')),
      batch: [...$('batchLog').children].map((line) => ({ className: line.className, text: line.textContent })),
      batchText: $('batchLog').textContent,
    };
  });
}

// The whole document plus the states that attributes do not show.
function snapshot(page) {
  return page.evaluate(() => ({
    html: document.body.innerHTML,
    pw: document.getElementById('pw').value,
    ticked: document.getElementById('confirm').checked,
  }));
}

// Screenshots of what a user sees, to look at; kept in the build folder.
const SHOTS = process.env.BRINVEL_SCREENSHOTS;
async function shot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

const elementChildren = (page, selector) => page.$eval(selector, (el) => el.children.length);

// ---- The page's source ----

describe('page source', { concurrency: CONCURRENCY }, () => {
  const page = readFileSync(path.join(WEB_DIR, 'index.html'), 'utf8');

  test('one nonce-carrying style element, one inline module script, no style attributes', () => {
    assert.equal(page.match(/<style\b/g).length, 1);
    assert.ok(page.includes('<style nonce="BRINVEL_STYLE_NONCE">'));
    assert.equal(page.match(/<script\b/g).length, 1);
    assert.ok(page.includes('<script type="module">'));
    assert.doesNotMatch(page, /\sstyle\s*=/i);
    assert.doesNotMatch(page, /\son[a-z]+\s*=/i, 'no inline event handlers');
  });

  test('the script imports only the shell client modules', () => {
    const sources = [...inlineScript(page).matchAll(/^\s*import\b[^;]*?from\s+'([^']+)'/gm)].map((m) => m[1]);
    assert.deepEqual(sources.sort(), ['/vendor/core.js', '/vendor/dialog.js', '/vendor/opener.js']);
    assert.doesNotMatch(inlineScript(page), /\bimport\s*\(/, 'no dynamic imports');
  });
});

// ---- Load state ----

describe('load state', { concurrency: CONCURRENCY }, () => {
  scenario('shows the texts and states of a freshly loaded page, and runs nothing', async ({ page, bridge }) => {
    assert.equal(await page.title(), 'Brinvel');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    const texts = await page.evaluate(() => {
      const text = (selector) => document.querySelector(selector).textContent;
      return {
        h1: text('h1'),
        tagline: text('header .tagline'),
        pick: text('#pick'),
        pickFolder: text('#pickFolder'),
        pwGo: text('#pwGo'),
        statementHeading: text('.pane h2'),
        placeholder: text('#pdfEmpty'),
        confirmRow: text('#confirmRow'),
        save: text('#save'),
        reveal: text('#reveal'),
        privacy: text('p.private'),
        headers: [...document.querySelectorAll('#tbl thead th')].map((th) => [th.textContent, th.className]),
        toolbar: [...document.querySelector('.toolbar').children].map((el) => el.id),
        footer: [...document.getElementById('footer').children].map((el) => el.id),
        pw: ['type', 'placeholder', 'autocomplete'].map((name) => document.getElementById('pw').getAttribute(name)),
        frameTitle: document.getElementById('pdf').getAttribute('title'),
        classes: ['pickFolder', 'fileLabel', 'pwGo', 'verdict', 'footer', 'confirmRow', 'reveal']
          .map((id) => document.getElementById(id).className),
        panes: document.querySelectorAll('main > section.pane').length,
        scrollBox: document.querySelectorAll('.pane .scroll > #tbl').length,
        batchCard: document.querySelector('.card').children.length,
        buttonsEnabled: ['pick', 'pickFolder', 'pwGo'].map((id) => !document.getElementById(id).disabled),
      };
    });
    assert.deepEqual(texts, {
      h1: 'Brinvel',
      tagline: "PDF statement → CSV, checked against the statement's own arithmetic, entirely on this computer. Nothing is uploaded.",
      pick: 'Choose a statement PDF…',
      pickFolder: 'Convert a whole folder…',
      pwGo: 'Open',
      statementHeading: 'Your statement',
      placeholder: 'The statement will appear here, beside the rows read from it, so you can compare them.',
      confirmRow: "I've compared these rows with my statement and they're right.",
      save: 'Save as CSV…',
      reveal: 'Show the CSV',
      privacy: 'Your statement is read on this computer and the CSV is written where you choose. Neither is sent anywhere. If a statement needs its password, the password is used to open it and then forgotten.',
      headers: [['Date', ''], ['Type', ''], ['Details', ''], ['Paid in', 'num'], ['Paid out', 'num'], ['Balance', 'num']],
      toolbar: ['pick', 'pickFolder', 'fileLabel', 'pwRow'],
      footer: ['confirmRow', 'save', 'reveal'],
      pw: ['password', "This statement's password", 'off'],
      frameTitle: 'Your statement',
      classes: ['secondary', 'hint', 'secondary', 'verdict', 'footer', 'confirm', 'secondary'],
      panes: 2,
      scrollBox: 1,
      batchCard: 1,
      buttonsEnabled: [true, true, true],
    });
    assert.deepEqual(await view(page), {
      fileLabel: 'No statement chosen yet.',
      msg: '',
      pwShown: false,
      pwValue: '',
      placeholderShown: true,
      frameShown: false,
      frameSrc: null,
      rowsTitle: 'Rows read from it',
      verdictShown: false,
      verdictClass: 'verdict',
      headline: null,
      body: null,
      details: null,
      tableShown: false,
      rows: [],
      footerShown: false,
      confirmShown: false,
      confirmTicked: false,
      saveDisabled: true,
      revealShown: false,
      batch: [],
      batchText: '',
    });
    // The message line keeps its height while empty.
    assert.ok((await page.$eval('#msg', (el) => el.getBoundingClientRect().height)) >= 16 + 8);
    assert.deepEqual(bridge.calls, []);
  });
});

// ---- Verdicts ----

const VERDICT = {
  noTextLayer: ['verdict red', 'This PDF has no text layer (a scan or photo).',
    'Brinvel reads digital statements from your bank in this version. Nothing was read and your file is untouched.', true],
  noTable: ['verdict red', "I couldn't find a transaction table in this statement.",
    'Sorry — this layout is new to me and nothing was read. Your statement is untouched.', true],
  reconciled: ['verdict green', "Every row checks out against the statement's own arithmetic.",
    'The running balance adds up row by row, the totals match, and the table meets the opening and closing balances.', false],
  chainOnly: ['verdict green', "Every row adds up against the statement's running balance.",
    'This statement shows no totals line to cross-check, but the running balance reconciles on every row.', false],
  totalsAndDates: ['verdict amber', 'The totals and the dates check out; this statement has no running balance to check row by row.',
    'Please glance over the rows beside your statement before saving.', true],
  datesOnly: ['verdict amber', "The dates are in order, but I couldn't confirm the amounts against a totals line.",
    'Please compare the rows with your statement before saving.', true],
  unverified: ['verdict red', "I couldn't verify these rows.",
    "Something doesn't add up. Please compare the rows with your statement carefully before saving.", true],
};

describe('verdicts', { concurrency: CONCURRENCY }, () => {
  const cases = [
    // [case, file, reply (thunk: replies exist only once `before` ran), verdict, detail list shown]
    ['rule 1: no text layer', () => S.noTextLayer, () => R.noTextLayer, VERDICT.noTextLayer, false],
    // Derived: a reconciled statement marked as having no text layer; rule 1 still comes first.
    ['rule 1 before the grade', () => S.reconciled, () => derived(R.reconciled, (a) => { a.text_layer = false; }), VERDICT.noTextLayer, false],
    ['rule 2: no table, with text layer', () => S.noTable, () => R.noTable, VERDICT.noTable, true],
    // Derived: a table found but no rows; no statement in the fixtures gives that.
    ['rule 2: table found, no rows', () => S.reconciled, () => derived(R.reconciled, (a) => { a.rows = []; }), VERDICT.noTable, true],
    ['rule 3: reconciled', () => S.reconciled, () => R.reconciled, VERDICT.reconciled, true],
    ['rule 4: chain only', () => S.chainOnly, () => R.chainOnly, VERDICT.chainOnly, true],
    ['rule 5: totals and dates', () => S.totalsAndDates, () => R.totalsAndDates, VERDICT.totalsAndDates, true],
    ['rule 6: dates only', () => S.datesOnly, () => R.datesOnly, VERDICT.datesOnly, true],
    ['rule 7: unverified', () => S.unverified, () => R.unverified, VERDICT.unverified, true],
    // Derived: a grade the page does not know falls to rule 7.
    ['rule 7: an unknown grade', () => S.reconciled, () => derived(R.reconciled, (a) => { a.checks.confidence = 'half_checked'; }), VERDICT.unverified, true],
  ];
  for (const [name, file, reply, [className, headline, body, confirmation], details] of cases) {
    scenario(name, async (s) => {
      await choose(s, file(), reply());
      const v = await view(s.page);
      assert.equal(v.verdictShown, true);
      assert.equal(v.verdictClass, className);
      assert.equal(v.headline, headline);
      assert.equal(v.body, body);
      assert.equal(v.details !== null, details, 'detail list');
      if (details) assert.equal(v.details.length, 5);
      assert.equal(v.confirmShown, confirmation, 'confirmation row');
      assert.equal(v.confirmTicked, false);
      const rows = reply().value.rows.length;
      assert.equal(v.saveDisabled, confirmation || rows === 0, 'save');
      assert.equal(v.tableShown, true);
      assert.equal(v.footerShown, true);
      assert.equal(v.placeholderShown, false);
      assert.equal(v.frameShown, true);
      const strongOwnLine = await s.page.$eval('#verdict strong', (el) => getComputedStyle(el).display);
      assert.equal(strongOwnLine, 'block');
    });
  }

  const detailCases = [
    ['all checks hold', () => R.reconciled, [
      'Running balance: 11 of 11 consecutive rows add up',
      "Rows' totals match the statement's totals: in yes, out yes",
      'Opening + in − out = closing: yes',
      'First and last rows meet the opening and closing balances: yes',
      'Dates in order: yes',
    ]],
    ['checks without outcome', () => R.chainOnly, [
      'Running balance: 14 of 14 consecutive rows add up',
      "Rows' totals match the statement's totals: in not on this statement, out not on this statement",
      'Opening + in − out = closing: not on this statement',
      'First and last rows meet the opening and closing balances: not on this statement',
      'Dates in order: yes',
    ]],
    ['no running balance', () => R.totalsAndDates, [
      'Running balance: 0 of 17 consecutive rows add up',
      "Rows' totals match the statement's totals: in yes, out yes",
      'Opening + in − out = closing: not on this statement',
      'First and last rows meet the opening and closing balances: not on this statement',
      'Dates in order: yes',
    ]],
    // Derived: failed outcomes, which no fixture statement gives, to show "no".
    ['failed checks', () => derived(R.reconciled, (a) => {
      a.checks = { ...a.checks, totals_out_match: false, header_arithmetic: false, dates_in_order: false };
    }), [
      'Running balance: 11 of 11 consecutive rows add up',
      "Rows' totals match the statement's totals: in yes, out no",
      'Opening + in − out = closing: no',
      'First and last rows meet the opening and closing balances: yes',
      'Dates in order: no',
    ]],
  ];
  for (const [name, reply, expected] of detailCases) {
    scenario(`detail list: ${name}`, async (s) => {
      await choose(s, S.reconciled, reply());
      assert.deepEqual((await view(s.page)).details, expected);
    });
  }
});

// ---- Rendering ----

describe('rendering', { concurrency: CONCURRENCY }, () => {
  const labelCases = [
    ['one page', () => S.reconciled, () => R.reconciled, 's01_R1_reportlab-std.pdf'],
    ['three pages', () => S.threePages, () => R.threePages, 's09_R4_reportlab-std.pdf · 3 pages'],
    ['empty user password', () => S.emptyPassword, () => R.emptyPassword,
      's14_R1_reportlab-std_enc-r4-aes.pdf · opened from its password'],
    ['many pages', () => S.long, () => R.long, 's22_LONG_reportlab-std.pdf · 35 pages'],
    ['hostile name as plain text', () => F.hostile, () => R.hostile, `${HOSTILE}.pdf`],
  ];
  for (const [name, file, reply, label] of labelCases) {
    scenario(`file label: ${name}`, async (s) => {
      await choose(s, file(), reply());
      const v = await view(s.page);
      assert.equal(v.fileLabel, label);
      assert.equal(await elementChildren(s.page, '#fileLabel'), 0);
      assert.equal(v.frameSrc, `brinvel-asset://localhost/${encodeURIComponent(file())}`);
    });
  }

  const headingCases = [
    ['one row', () => R.oneRow, '1 row read from it'],
    ['no rows', () => R.noTable, '0 rows read from it'],
    ['twelve rows', () => R.reconciled, '12 rows read from it'],
  ];
  for (const [name, reply, heading] of headingCases) {
    scenario(`rows heading: ${name}`, async (s) => {
      await choose(s, S.reconciled, reply());
      const v = await view(s.page);
      assert.equal(v.rowsTitle, heading);
      assert.equal(v.rows.length, reply().value.rows.length);
    });
  }

  const moneyCases = [
    ['en-US', ['1 May 2023', 'ATM', 'ATM Withdrawal Lloyds York', '', '50.00', '1,164.04']],
    ['de-DE', ['1 May 2023', 'ATM', 'ATM Withdrawal Lloyds York', '', '50,00', '1.164,04']],
  ];
  for (const [locale, firstRow] of moneyCases) {
    scenario(`rows and money in ${locale}`, async (s) => {
      await choose(s, S.reconciled, R.reconciled);
      const v = await view(s.page);
      assert.deepEqual(v.rows[0], firstRow);
      assert.equal(v.rows.length, 12);
      const classes = await s.page.$eval('#tbl tbody tr', (tr) => [...tr.cells].map((td) => td.className));
      assert.deepEqual(classes, ['date', '', '', 'num', 'num', 'num']);
    }, { locale });
  }

  scenario('rows keep the report order and show each amount with two decimals', async (s) => {
    await choose(s, S.totalsAndDates, R.totalsAndDates);
    const v = await view(s.page);
    const rows = R.totalsAndDates.value.rows;
    assert.deepEqual(v.rows.map((cells) => cells[0]), rows.map((row) => row.date));
    for (const cells of v.rows) {
      for (const amount of cells.slice(3)) assert.match(amount, /^$|^-?\d{1,3}(,\d{3})*\.\d\d$/);
    }
  });

  scenario('backend text with < and & shows literally in the table', async (s) => {
    const text = 'Fish & chips <b>Ltd</b> &amp; <img src=x> co';
    // Derived: one row's details changed to hostile text; no statement carries markup.
    await choose(s, S.reconciled, derived(R.reconciled, (a) => { a.rows[0].details = text; }));
    assert.equal((await view(s.page)).rows[0][2], text);
    assert.equal(await elementChildren(s.page, '#tbl tbody tr td:nth-child(3)'), 0);
  });

  const notesCases = [
    ['one note', () => S.emptyPassword, () => R.emptyPassword, 'encrypted (revision 4, streams AesV2) — opened locally'],
    // Derived: a second note, to show the joining.
    ['two notes', () => S.emptyPassword, () => derived(R.emptyPassword, (a) => { a.notes.push('no text layer'); }),
      'encrypted (revision 4, streams AesV2) — opened locally · no text layer'],
    ['no notes', () => S.reconciled, () => R.reconciled, ''],
  ];
  for (const [name, file, reply, msg] of notesCases) {
    scenario(`notes in the message line: ${name}`, async (s) => {
      await choose(s, file(), reply());
      assert.equal((await view(s.page)).msg, msg);
    });
  }

  scenario('an analysis failure shows its text and leaves the previous statement on screen', async (s) => {
    await choose(s, S.reconciled, R.reconciled);
    const before = await view(s.page);
    await choose(s, path.join(work, 'gone.pdf'), R.missing);
    const v = await view(s.page);
    assert.equal(v.msg, R.missing.error);
    assert.match(v.msg, /^Sorry — I can't open this file\. /);
    assert.deepEqual({ ...v, msg: before.msg, saveDisabled: before.saveDisabled }, before);
  });

  scenario('the message line keeps line breaks and wraps long lines', async (s) => {
    await choose(s, S.reconciled, R.reconciled);
    await saveTo(s, F.longCsv, R.savedLong);
    const wrapped = await s.page.$eval('#msg', (el) => ({
      lines: Math.round((el.clientHeight - 8) / parseFloat(getComputedStyle(el).lineHeight || '16')),
      height: el.clientHeight,
      overflow: el.scrollWidth > el.clientWidth,
    }));
    assert.equal(wrapped.overflow, false);
    assert.ok(wrapped.height > 2 * 16, `a long path wraps (height ${wrapped.height})`);
    // Derived: an error of two lines; the commands give none today, the line must still keep it.
    const twoLines = `${R.missing.error}\n${R.missing.error}`;
    await choose(s, path.join(work, 'gone.pdf'), fail(twoLines));
    assert.equal((await view(s.page)).msg, twoLines);
    assert.equal(await s.page.$eval('#msg', (el) => getComputedStyle(el).whiteSpace), 'pre-wrap');
  });
});

// ---- Confirmation ----

describe('confirmation', { concurrency: CONCURRENCY }, () => {
  const cases = [
    // [case, reply, steps: [action, Save disabled afterwards]]
    ['amber: ticking enables, unticking disables', () => R.totalsAndDates,
      [['render', true], ['tick', false], ['untick', true], ['tick', false]]],
    ['red with rows: ticking enables', () => R.unverified, [['render', true], ['tick', false], ['untick', true]]],
    ['no rows: ticking leaves Save disabled', () => R.noTable, [['render', true], ['tick', true], ['untick', true]]],
    ['green: no confirmation, Save enabled at once', () => R.chainOnly, [['render', false]]],
  ];
  for (const [name, reply, steps] of cases) {
    scenario(name, async (s) => {
      for (const [action, disabled] of steps) {
        if (action === 'render') await choose(s, S.reconciled, reply());
        if (action === 'tick') await s.page.check('#confirm');
        if (action === 'untick') await s.page.uncheck('#confirm');
        assert.equal((await view(s.page)).saveDisabled, disabled, `after ${action}`);
      }
    });
  }

  scenario('a new report unticks the box', async (s) => {
    await choose(s, S.totalsAndDates, R.totalsAndDates);
    await s.page.check('#confirm');
    await choose(s, S.datesOnly, R.datesOnly);
    const v = await view(s.page);
    assert.equal(v.confirmTicked, false);
    assert.equal(v.saveDisabled, true);
  });
});

// ---- Saving ----

describe('saving', { concurrency: CONCURRENCY }, () => {
  const nameCases = [
    ['March.PDF', () => F.march, () => R.march, 'March.csv'],
    ['a.pdf.pdf', () => F.doublePdf, () => R.doublePdf, 'a.pdf.csv'],
    ['scan', () => F.scan, () => R.scan, 'scan.csv'],
  ];
  for (const [name, file, reply, proposed] of nameCases) {
    scenario(`proposed name for ${name}`, async (s) => {
      await choose(s, file(), reply());
      const before = await snapshot(s.page);
      s.bridge.reply('dialog_save', cancelled);
      await s.page.click('#save');
      await s.settle();
      assert.deepEqual(s.bridge.callsOf('dialog_save'), [
        { title: '', defaultPath: proposed, filters: [{ name: 'CSV', extensions: ['csv'] }] },
      ]);
      assert.deepEqual(await snapshot(s.page), before, 'a cancelled save changes nothing');
    });
  }

  scenario('a save shows the written file, Show the CSV reveals it, a new analysis hides it', async (s) => {
    await choose(s, S.reconciled, R.reconciled);
    await saveTo(s, F.savedCsv, R.saved);
    assert.deepEqual(s.bridge.callsOf('save_csv'), [{ path: S.reconciled, password: '', outPath: F.savedCsv }]);
    let v = await view(s.page);
    assert.equal(R.saved.value, F.savedCsv);
    assert.equal(v.msg, `Saved: ${F.savedCsv}`);
    assert.equal(v.revealShown, true);
    await shot(s.page, 'saved');
    assert.equal(v.saveDisabled, false);

    // The same name again: the backend writes a numbered file beside it, and that is what the page shows.
    await saveTo(s, F.savedCsv, R.savedAgain);
    v = await view(s.page);
    assert.notEqual(R.savedAgain.value, F.savedCsv);
    assert.equal(v.msg, `Saved: ${R.savedAgain.value}`);

    s.bridge.reply('opener_reveal', ok(null));
    await s.page.click('#reveal');
    await s.settle();
    assert.deepEqual(s.bridge.callsOf('opener_reveal'), [{ path: R.savedAgain.value }]);

    await choose(s, S.chainOnly, R.chainOnly);
    v = await view(s.page);
    assert.equal(v.revealShown, false);
    assert.equal(v.msg, '');
  });

  scenario('the saved path is plain text in the message line', async (s) => {
    await choose(s, F.march, R.march);
    await saveTo(s, F.hostileCsv, R.savedHostile);
    assert.equal((await view(s.page)).msg, `Saved: ${F.hostileCsv}`);
    assert.equal(await elementChildren(s.page, '#msg'), 0);
  });

  scenario('a failed save shows its text and no Show button', async (s) => {
    await choose(s, S.totalsAndDates, R.totalsAndDates);
    await s.page.check('#confirm');
    await saveTo(s, F.blockedCsv, R.saveBlocked);
    const v = await view(s.page);
    assert.equal(R.saveBlocked.ok, false);
    assert.equal(v.msg, R.saveBlocked.error);
    assert.equal(v.revealShown, false);
    assert.equal(v.saveDisabled, false);
  });
});

// ---- File names that are no UTF-8 ----

describe('file names that are no UTF-8', { concurrency: CONCURRENCY }, () => {
  test('the backend gives the Latin-1 paths back as it was given them', () => {
    assert.equal(R.latin1.value.path, F.latin1);
    assert.equal(R.savedLatin1.value, F.latin1Csv);
    assert.deepEqual(R.batchLatin1.value.results.map((item) => [item.input, item.ok]), [[F.latin1, true]]);
    assert.deepEqual(readFileSync(pathBytes(F.latin1Csv)), readFileSync(S.reconciled.replace(/\.pdf$/, '.expected.csv')));
  });

  scenario('shown readably, the frame asks for its bytes, and every path goes back unchanged', async (s) => {
    await choose(s, F.latin1, R.latin1);
    let v = await view(s.page);
    assert.equal(v.fileLabel, 'relev\uFFFD ao\uFFFDt.pdf');
    assert.equal(v.frameSrc, `brinvel-asset://localhost/${percentBytes(pathBytes(F.latin1))}`);
    assert.match(v.frameSrc, /%2Farchives%20%E9t%E9%2Frelev%E9%20ao%FBt\.pdf$/);
    assert.deepEqual(s.bridge.callsOf('analyse_statement'), [{ path: F.latin1, password: '' }]);

    await saveTo(s, F.latin1Csv, R.savedLatin1);
    assert.deepEqual(s.bridge.callsOf('dialog_save'), [
      { title: '', defaultPath: 'relev\udce9 ao\udcfbt.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] },
    ]);
    assert.deepEqual(s.bridge.callsOf('save_csv'), [{ path: F.latin1, password: '', outPath: F.latin1Csv }]);
    v = await view(s.page);
    assert.equal(v.msg, `Saved: ${F.latin1Csv.replace(/[\uDC80-\uDCFF]/g, '\uFFFD')}`);
    s.bridge.reply('opener_reveal', ok(null));
    await s.page.click('#reveal');
    await s.settle();
    assert.deepEqual(s.bridge.callsOf('opener_reveal'), [{ path: F.latin1Csv }]);
  });

  scenario('a folder conversion sends both folders unchanged and shows each name readably', async (s) => {
    await convertFolder(s, F.latin1Dir, F.latin1Out, R.batchLatin1);
    assert.deepEqual(s.bridge.callsOf('convert_many'), [{ inputs: [F.latin1Dir], outDir: F.latin1Out, password: '' }]);
    assert.deepEqual((await view(s.page)).batch, [
      { className: 'result ok', text: '✓ relev\uFFFD ao\uFFFDt.pdf — 12 rows · reconciled' },
    ]);
  });

  scenario('the asset URL percent-encodes the bytes a path stands for', async (s) => {
    const urls = await s.page.evaluate(async () => {
      const { assetUrl } = await import('/vendor/core.js');
      return [
        '/a b/#1?&=+%.pdf', '/caf\u00e9 \u2014 \ud83d\ude00.pdf', '/\udc80\udce9\udcff.pdf', '/x\udcc3\u00e9\udca9',
      ].map(assetUrl);
    });
    const expected = ['/a b/#1?&=+%.pdf', '/caf\u00e9 \u2014 \ud83d\ude00.pdf', '/\udc80\udce9\udcff.pdf', '/x\udcc3\u00e9\udca9']
      .map((text) => `brinvel-asset://localhost/${percentBytes(pathBytes(text))}`);
    assert.deepEqual(urls, expected);
    assert.equal(urls[2], 'brinvel-asset://localhost/%2F%80%E9%FF.pdf');
    assert.equal(urls[3], 'brinvel-asset://localhost/%2Fx%C3%C3%A9%A9');
  });
});

// ---- Password ----

describe('password', { concurrency: CONCURRENCY }, () => {
  scenario('prompt, a wrong password, the right one, then a new file forgets it', async (s) => {
    const { page, bridge } = s;
    const prompt = 'This statement is password-protected. Enter its password to open it here — it stays on this computer.';
    await choose(s, S.locked, R.lockedAsked);
    let v = await view(page);
    assert.equal(R.lockedAsked.error, 'PASSWORD-PROTECTED');
    assert.equal(v.msg, prompt);
    assert.equal(v.pwShown, true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pw');
    await shot(page, 'password-prompt');

    // Enter in the field opens; the field is emptied as soon as its text is taken.
    bridge.reply('analyse_statement', R.lockedWrong);
    await page.fill('#pw', 'wrong');
    await page.press('#pw', 'Enter');
    await s.settle();
    v = await view(page);
    assert.equal(v.msg, prompt);
    assert.equal(v.pwShown, true);
    assert.equal(v.pwValue, '');

    // The text is sent exactly as typed, spaces included.
    bridge.reply('analyse_statement', R.lockedSpaced);
    await page.fill('#pw', ` ${LOCKED_PASSWORD} `);
    await page.click('#pwGo');
    await s.settle();
    assert.equal((await view(page)).pwShown, true);

    bridge.reply('analyse_statement', R.locked);
    await page.fill('#pw', LOCKED_PASSWORD);
    await page.click('#pwGo');
    await s.settle();
    v = await view(page);
    assert.equal(v.pwShown, false);
    assert.equal(v.pwValue, '');
    assert.equal(v.fileLabel, 's15_R3_chromium-table_userpw-r6.pdf · opened from its password');
    assert.equal(v.rowsTitle, '12 rows read from it');
    assert.deepEqual(bridge.callsOf('analyse_statement').map((args) => args.password),
      ['', 'wrong', ` ${LOCKED_PASSWORD} `, LOCKED_PASSWORD]);

    // The password stays for saving this file.
    await saveTo(s, F.savedCsv, R.savedLocked);
    assert.deepEqual(bridge.callsOf('save_csv'), [{ path: S.locked, password: LOCKED_PASSWORD, outPath: F.savedCsv }]);

    // A new file clears it; the protected one chosen again asks again.
    await choose(s, S.reconciled, R.reconciled);
    await choose(s, S.locked, R.lockedAsked);
    v = await view(page);
    assert.equal(v.pwShown, true);
    assert.deepEqual(bridge.callsOf('analyse_statement').slice(-2), [
      { path: S.reconciled, password: '' }, { path: S.locked, password: '' },
    ]);
  });

  scenario('a typed but unsent password is dropped when another file is chosen', async (s) => {
    await choose(s, S.locked, R.lockedAsked);
    await s.page.fill('#pw', 'half-typed');
    await choose(s, S.reconciled, R.reconciled);
    assert.equal((await view(s.page)).pwValue, '');
    assert.deepEqual(s.bridge.callsOf('analyse_statement').at(-1), { path: S.reconciled, password: '' });
  });
});

// ---- Choosing ----

describe('choosing', { concurrency: CONCURRENCY }, () => {
  scenario('the file dialog asks for one PDF; a list answer counts by its first path', async (s) => {
    s.bridge.reply('dialog_open', ok([S.chainOnly, S.reconciled])).reply('analyse_statement', R.chainOnly);
    await s.page.click('#pick');
    await s.settle();
    assert.deepEqual(s.bridge.callsOf('dialog_open'), [{
      directory: false, multiple: false, title: '', defaultPath: '',
      filters: [{ name: 'PDF statements', extensions: ['pdf'] }],
    }]);
    assert.deepEqual(s.bridge.callsOf('analyse_statement'), [{ path: S.chainOnly, password: '' }]);
    assert.equal((await view(s.page)).msg, '');
  });

  scenario('"Reading…" and no password row while an analysis runs', async (s) => {
    await choose(s, S.locked, R.lockedAsked);
    const pending = s.bridge.defer('analyse_statement');
    await s.page.fill('#pw', LOCKED_PASSWORD);
    await s.page.click('#pwGo');
    await pending.arrival;
    const v = await view(s.page);
    assert.equal(v.msg, 'Reading…');
    assert.equal(v.pwShown, false);
    pending.release(R.locked);
  });

  // Each starts from a statement on screen with its box ticked.
  const cancelCases = [
    ['file dialog cancelled', '#pick', [cancelled]],
    ['file dialog failed', '#pick', [fail('the dialog could not open')]],
    ['file dialog with an empty list', '#pick', [ok([])]],
    ['first folder dialog cancelled', '#pickFolder', [cancelled]],
    ['second folder dialog cancelled', '#pickFolder', [ok(F.batchIn), cancelled]],
    ['save dialog cancelled', '#save', [cancelled]],
  ];
  for (const [name, button, dialogReplies] of cancelCases) {
    scenario(`${name}: nothing changes`, async (s) => {
      await choose(s, S.totalsAndDates, R.totalsAndDates);
      await s.page.check('#confirm');
      const before = await snapshot(s.page);
      s.bridge.reply(button === '#save' ? 'dialog_save' : 'dialog_open', ...dialogReplies);
      await s.page.click(button);
      await s.settle();
      assert.deepEqual(await snapshot(s.page), before);
      // path and password are unchanged too: Save still sends the statement on screen.
      await saveTo(s, F.savedCsv, R.saveTotalsAndDates);
      assert.deepEqual(s.bridge.callsOf('save_csv'), [{ path: S.totalsAndDates, password: '', outPath: F.savedCsv }]);
    });
  }
});

// ---- Folder conversion ----

describe('folder conversion', { concurrency: CONCURRENCY }, () => {
  const batchCases = [
    ['converted and failed lines', () => R.batch, () => [
      { className: 'result ok', text: '✓ a-reconciled.pdf — 12 rows · reconciled' },
      { className: 'result fail', text: `✗ b-image.pdf — ${R.batch.value.results[1].message}` },
      { className: 'result fail', text: `✗ c-locked.pdf — ${R.batch.value.results[2].message}` },
      { className: 'result ok', text: `✓ d ${HOSTILE}.pdf — 15 rows · chain_only` },
    ]],
    // Derived: no items; the backend fails an input without statements rather than return none.
    ['an empty result', () => derived(R.batch, (b) => { b.results = []; }), () => []],
    ['a folder without statements', () => R.batchEmpty, () => [
      { className: 'result fail', text: 'Choose at least one statement.' },
    ]],
    ['an output folder that cannot be made', () => R.batchBlocked, () => [
      { className: 'result fail', text: R.batchBlocked.error },
    ]],
  ];
  for (const [name, reply, lines] of batchCases) {
    scenario(`batch log: ${name}`, async (s) => {
      await convertFolder(s, F.batchIn, F.csvOut, reply());
      const v = await view(s.page);
      assert.deepEqual(v.batch, lines());
      await shot(s.page, `batch-${name.replaceAll(' ', '-')}`);
      for (let i = 0; i < v.batch.length; i += 1) {
        assert.equal(await s.page.$eval(`#batchLog > :nth-child(${i + 1})`, (el) => el.children.length), 0);
      }
      assert.deepEqual(s.bridge.callsOf('dialog_open'), [
        { directory: true, multiple: false, title: 'Folder of statement PDFs', defaultPath: '', filters: [] },
        { directory: true, multiple: false, title: 'Where to save the CSVs', defaultPath: '', filters: [] },
      ]);
      assert.deepEqual(s.bridge.callsOf('convert_many'), [{ inputs: [F.batchIn], outDir: F.csvOut, password: '' }]);
    });
  }

  test('the real batch messages are what the log shows', () => {
    assert.match(R.batch.value.results[1].message, /^Nothing was written: no text layer/);
    assert.match(R.batch.value.results[2].message, /^PASSWORD-PROTECTED/);
    assert.match(R.batchBlocked.error, /<b>/);
  });

  scenario('a conversion touches nothing but the batch log', async (s) => {
    await choose(s, S.locked, R.lockedAsked);
    s.bridge.reply('analyse_statement', R.locked);
    await s.page.fill('#pw', LOCKED_PASSWORD);
    await s.page.click('#pwGo');
    await s.settle();
    await convertFolder(s, F.batchIn, F.csvOut, R.batchEmpty);
    const before = await snapshot(s.page);

    const pending = s.bridge.defer('convert_many');
    s.bridge.reply('dialog_open', ok(F.batchIn), ok(F.csvOut));
    await s.page.click('#pickFolder');
    await pending.arrival;
    assert.equal((await view(s.page)).batchText, 'Converting…');
    pending.release(R.batch);
    await s.settle();

    const after = await snapshot(s.page);
    const outsideLog = (snap) => snap.html.replace(/<div id="batchLog">[\s\S]*?<\/div><\/div>/, '');
    assert.equal(outsideLog(after), outsideLog(before));
    assert.equal((await view(s.page)).batch.length, 4);
    await saveTo(s, F.savedCsv, R.savedLocked);
    assert.deepEqual(s.bridge.callsOf('save_csv'), [{ path: S.locked, password: LOCKED_PASSWORD, outPath: F.savedCsv }]);
  });
});

// ---- Overlapping commands ----

describe('overlapping commands', { concurrency: CONCURRENCY }, () => {
  // Two statements chosen one after the other; their replies arrive in either order.
  const orderCases = [
    ['the later reply first, the earlier one last', ['B', 'A']],
    ['the earlier reply first, while the later one is still running', ['A', 'B']],
  ];
  const firstReplies = [
    ['a report', () => R.chainOnly],
    ['the password prompt', () => R.lockedAsked],
    ['a failure', () => R.missing],
  ];
  for (const [orderName, order] of orderCases) {
    for (const [firstName, firstReply] of firstReplies) {
      scenario(`superseded analysis (${firstName}) is ignored: ${orderName}`, async (s) => {
        await choose(s, S.reconciled, R.reconciled);
        const onScreen = await view(s.page);
        const pending = {};
        for (const [key, file] of [['A', S.chainOnly], ['B', S.totalsAndDates]]) {
          pending[key] = s.bridge.defer('analyse_statement');
          s.bridge.reply('dialog_open', ok(file));
          await s.page.click('#pick');
          await pending[key].arrival;
        }
        const reply = { A: firstReply(), B: R.totalsAndDates };
        for (const key of order) {
          pending[key].release(reply[key]);
          await s.settle();
          const v = await view(s.page);
          if (key === 'A' && order[0] === 'A') {
            // Nothing of A shows; the old statement stays, Save stays off.
            assert.deepEqual(v, { ...onScreen, msg: 'Reading…', saveDisabled: true });
          }
        }
        const v = await view(s.page);
        assert.equal(v.fileLabel, 's05_T1_chromium-abs.pdf');
        assert.equal(v.rows.length, R.totalsAndDates.value.rows.length);
        assert.equal(v.verdictClass, 'verdict amber');
        assert.equal(v.msg, '');
        assert.equal(v.pwShown, false);
      });
    }
  }

  const runningCases = [
    // [case, reply to the new analysis, Save disabled once it is handled]
    ['a green report enables Save', () => R.chainOnly, false],
    ['an amber report waits for the box', () => R.datesOnly, true],
    ['a failure keeps Save off', () => R.missing, true],
    ['the password prompt keeps Save off', () => R.lockedAsked, true],
  ];
  for (const [name, reply, disabledAfter] of runningCases) {
    scenario(`Save is off while an analysis runs: ${name}`, async (s) => {
      await choose(s, S.totalsAndDates, R.totalsAndDates);
      await s.page.check('#confirm');
      assert.equal((await view(s.page)).saveDisabled, false);
      const pending = s.bridge.defer('analyse_statement');
      s.bridge.reply('dialog_open', ok(S.chainOnly));
      await s.page.click('#pick');
      await pending.arrival;
      assert.equal((await view(s.page)).saveDisabled, true);
      // The old box is still there; ticking it cannot enable Save for a statement not yet shown.
      await s.page.uncheck('#confirm');
      await s.page.check('#confirm');
      assert.equal((await view(s.page)).saveDisabled, true);
      pending.release(reply());
      await s.settle();
      assert.equal((await view(s.page)).saveDisabled, disabledAfter);
    });
  }

  scenario('a save dialog answered after another statement was chosen saves nothing', async (s) => {
    await choose(s, S.reconciled, R.reconciled);
    const dialog = s.bridge.defer('dialog_save');
    await s.page.click('#save');
    await dialog.arrival;
    const analysis = s.bridge.defer('analyse_statement');
    s.bridge.reply('dialog_open', ok(S.chainOnly));
    await s.page.click('#pick');
    await analysis.arrival;
    dialog.release(ok(F.savedCsv));
    await s.settle();
    assert.deepEqual(s.bridge.callsOf('save_csv'), []);
    analysis.release(R.chainOnly);
  });

  const afterSaveCases = [
    // [case, reply, box ticked, change while saving, save reply, Save disabled after]
    ['green report, saved', () => R.reconciled, false, null, () => R.saved, false],
    ['amber, box kept ticked, saved', () => R.totalsAndDates, true, null, () => R.saveTotalsAndDates, false],
    ['amber, box unticked while saving', () => R.totalsAndDates, true, 'untick', () => R.saveTotalsAndDates, true],
    ['amber, box kept ticked, failed', () => R.totalsAndDates, true, null, () => R.saveBlocked, false],
    ['amber, box unticked while saving, failed', () => R.totalsAndDates, true, 'untick', () => R.saveBlocked, true],
  ];
  for (const [name, reply, ticked, change, saveReply, disabledAfter] of afterSaveCases) {
    scenario(`Save after a save follows the confirmation: ${name}`, async (s) => {
      await choose(s, S.reconciled, reply());
      if (ticked) await s.page.check('#confirm');
      const pending = s.bridge.defer('save_csv');
      s.bridge.reply('dialog_save', ok(F.savedCsv));
      await s.page.click('#save');
      await pending.arrival;
      assert.equal((await view(s.page)).saveDisabled, true, 'off while saving');
      if (change === 'untick') await s.page.uncheck('#confirm');
      if (ticked && change === null) {
        // Re-ticking during the save must not enable it either.
        await s.page.uncheck('#confirm');
        await s.page.check('#confirm');
        assert.equal((await view(s.page)).saveDisabled, true, 'still off while saving');
      }
      pending.release(saveReply());
      await s.settle();
      assert.equal((await view(s.page)).saveDisabled, disabledAfter);
    });
  }
});

// ---- Content policy ----

describe('content policy', { concurrency: CONCURRENCY }, () => {
  scenario('the page is served under the policy, and a style attribute would be caught', async (s) => {
    const response = await s.page.request.get(server.url);
    const policy = response.headers()['content-security-policy'];
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
    assert.match(policy, /style-src 'self' 'unsafe-inline' 'nonce-[A-Za-z0-9+/]+={0,2}'/);
    const nonce = /'nonce-([^']+)'/.exec(policy)[1];
    assert.ok((await response.text()).includes(`<style nonce="${nonce}">`));
    // The page's own style applied, so the nonce matched.
    assert.equal(await s.page.$eval('body', (el) => getComputedStyle(el).backgroundColor), 'rgb(246, 245, 242)');
    // A control: the detectors do see a violation when there is one.
    const reported = s.page.waitForEvent('console', (message) => /content security policy/i.test(message.text()));
    await s.page.evaluate(() => document.body.setAttribute('style', 'color: red'));
    await reported;
    await s.page.waitForFunction(() => window.__violations.length > 0);
    assert.match((await s.page.evaluate(() => window.__violations))[0], /^style-src/);
    await s.page.evaluate(() => { window.__violations.length = 0; });
    s.problems.length = 0;
  });
});

// ---- Layout ----

function geometry(page) {
  return page.evaluate(() => {
    const main = document.querySelector('main');
    const style = getComputedStyle(main);
    const inner = main.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const [statementPane, rowsPane] = [...document.querySelectorAll('main > .pane')].map((el) => el.getBoundingClientRect());
    const scroll = document.querySelector('.scroll');
    const root = document.documentElement;
    return {
      inner,
      statementWidth: statementPane.width,
      rowsWidth: rowsPane.width,
      gap: rowsPane.left - statementPane.right,
      mainBottom: main.getBoundingClientRect().bottom,
      privacyBottom: document.querySelector('p.private').getBoundingClientRect().bottom,
      pageScrolls: root.scrollHeight > window.innerHeight || root.scrollWidth > window.innerWidth,
      tableScrolls: scroll.scrollHeight > scroll.clientHeight,
      innerHeight: window.innerHeight,
    };
  });
}

function assertLayout(g, label) {
  assert.ok(Math.abs(g.statementWidth - Math.max(320, 0.45 * g.inner)) <= 1,
    `${label}: statement pane ${g.statementWidth} for inner width ${g.inner}`);
  assert.ok(Math.abs(g.gap - 14) <= 0.5, `${label}: gap ${g.gap}`);
  assert.equal(g.pageScrolls, false, `${label}: the page itself does not scroll`);
  assert.ok(g.privacyBottom <= g.innerHeight + 0.5, `${label}: privacy line inside the window`);
}

describe('layout', { concurrency: CONCURRENCY }, () => {
  const sizes = [[1100, 720], [820, 540]];
  for (const [width, height] of sizes) {
    scenario(`${width}×${height}: after load and with a long statement`, async (s) => {
      const label = `${width}x${height}`;
      assertLayout(await geometry(s.page), `${label} load`);
      await shot(s.page, `${label}-load`);
      await choose(s, S.long, R.long);
      const g = await geometry(s.page);
      assertLayout(g, `${label} long`);
      assert.equal(g.tableScrolls, true, 'the long table scrolls inside its pane');
      assert.equal((await view(s.page)).rows.length, 1000);
      await shot(s.page, `${label}-long`);

      // Scrolled to the end, the header row stays at the top of the scroll box and the page stays put.
      const scrolled = await s.page.evaluate(() => {
        const scroll = document.querySelector('.scroll');
        scroll.scrollTop = scroll.scrollHeight;
        const th = document.querySelector('#tbl thead th').getBoundingClientRect();
        const lastRow = document.querySelector('#tbl tbody tr:last-child').getBoundingClientRect();
        const box = scroll.getBoundingClientRect();
        return { scrollTop: scroll.scrollTop, thTop: th.top, boxTop: box.top, lastBottom: lastRow.bottom,
          boxBottom: box.bottom, pageY: window.scrollY };
      });
      assert.ok(scrolled.scrollTop > 0);
      assert.ok(Math.abs(scrolled.thTop - scrolled.boxTop) <= 1, `header at ${scrolled.thTop}, box at ${scrolled.boxTop}`);
      assert.ok(Math.abs(scrolled.lastBottom - scrolled.boxBottom) <= 2, 'the last row shows at the bottom');
      assert.equal(scrolled.pageY, 0);
      assertLayout(await geometry(s.page), `${label} scrolled`);
      await shot(s.page, `${label}-long-scrolled`);

      // The tallest verdict with the confirmation row still leaves room for rows, and its headline shows.
      await choose(s, S.totalsAndDates, R.totalsAndDates);
      assertLayout(await geometry(s.page), `${label} amber`);
      const room = await s.page.evaluate(() => {
        const verdict = document.getElementById('verdict').getBoundingClientRect();
        const headline = document.querySelector('#verdict strong').getBoundingClientRect();
        const scroll = document.querySelector('.scroll');
        const footer = document.getElementById('footer').getBoundingClientRect();
        const pane = document.querySelectorAll('main > .pane')[1].getBoundingClientRect();
        return { rowsHeight: scroll.clientHeight, scrollTop: scroll.scrollTop, headlineShown: headline.bottom <= verdict.bottom,
          footerInside: footer.bottom <= pane.bottom + 0.5 };
      });
      assert.ok(room.rowsHeight >= 96, `rows get ${room.rowsHeight} pixels`);
      assert.equal(room.scrollTop, 0, 'a new statement shows its first rows');
      await shot(s.page, `${label}-amber`);
      assert.equal(room.headlineShown, true, 'verdict headline');
      assert.equal(room.footerInside, true, 'footer inside its pane');
    }, { width, height });
  }

  // Narrower than the window allows, to reach the pane's 320-pixel floor.
  scenario('the statement pane never falls below 320 pixels', async (s) => {
    await choose(s, S.reconciled, R.reconciled);
    const g = await geometry(s.page);
    assert.ok(0.45 * g.inner < 320);
    assert.ok(Math.abs(g.statementWidth - 320) <= 1, `statement pane ${g.statementWidth}`);
  }, { width: 640, height: 540 });
});
