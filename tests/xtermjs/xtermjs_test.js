#!/usr/bin/env node
// Terminal tests of the real binaries in a second emulator: xterm.js, headless. Each program
// runs on a pseudo-terminal of its own (pty_run.py); what it writes goes to the emulator, the
// emulator's answers to queries and the keys go back; the emulator's buffer (rows, cells and
// their colours, the cursor, which screen is shown) is then read back and compared with the same
// pictures as the tmux tests use. Each case is a ctest entry of its own.
//
// Usage: xtermjs_test.js --list | BUILD-FOLDER CASE-ID
//   BUILD-FOLDER holds quorvex and quorvex-alert, and tests/dialogue_texts.sh, the dialogue's
//   texts, unless QV_TEXTS names that file.
// Exit status: 0 passed, 1 failed, 77 skipped (@xterm/headless not installed: tools/install-deps
// xtermjs installs it).
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const TIMEOUT_MS = Number(process.env.QV_TIMEOUT || 10) * 1000;
const STEP_MS = 20;

// ---------------------------------------------------------------------------------------------
// Pictures.

// The window of "Disk not ready" Quit Retry, and its colours with Quit and with Retry current:
// s the standard colour, e the enhanced one.
const DISK_WINDOW = [
  '┌────────────────┐',
  '│ Disk not ready │',
  '│                │',
  '│ Quit   Retry   │',
  '└────────────────┘',
];
const QUIT_CURRENT = [
  'ssssssssssssssssss', 'ssssssssssssssssss', 'ssssssssssssssssss', 'sseeeessssssssssss',
  'ssssssssssssssssss',
];
const RETRY_CURRENT = [
  'ssssssssssssssssss', 'ssssssssssssssssss', 'ssssssssssssssssss', 'ssssssssseeeeessss',
  'ssssssssssssssssss',
];
const OK_WINDOW = ['┌───────┐', '│ Hello │', '│       │', '│  Ok   │', '└───────┘'];
// Wide characters: the message takes 6 columns, so the window is 10 wide.
const WIDE_WINDOW = ['┌────────┐', '│ 日本語 │', '│        │', '│  Ok    │', '└────────┘'];
const BLANK_WINDOW = Array(5).fill(' '.repeat(18));

// The shell's lines of the cases without an alternate screen: 18 rows, the cursor on row 18.
const SHELL_ROWS = ['line one', 'line two'];
for (let row = 2; row < 18; ++row) {
  SHELL_ROWS.push(`row ${String(row).padStart(2, '0')} ` +
                  'abcdefghi1abcdefghi2abcdefghi3abcdefghi4abcdefghi5abcdefghi6abcdefghi7');
}

// The rows of a screen showing `picture` with its top left corner at (top, left) over `base`
// (rows of text; a wide character takes two columns).
function withPicture(base, top, left, picture) {
  const rows = base.slice();
  picture.forEach((line, r) => {
    const under = Array.from((rows[top + r] || '').padEnd(left + columnsOf(line) + 200, ' '));
    // Characters, not columns, of the row under it: the shell's rows are ASCII.
    rows[top + r] = under.slice(0, left).join('') + line +
                    under.slice(left + columnsOf(line)).join('');
  });
  return rows.map((row) => row.replace(/ +$/, ''));
}

function columnsOf(text) {
  let columns = 0;
  for (const ch of text) columns += /[\u3000-\u9fff\uff00-\uffef]|\p{Extended_Pictographic}/u.test(ch) ? 2 : 1;
  return columns;
}

// ---------------------------------------------------------------------------------------------
// A program in the emulator.

class Run {
  constructor(Terminal, {binary, args = [], term = 'xterm-256color', env = {}, columns = 80,
                         rows = 25, prefill = '', cwd}) {
    this.terminal = new Terminal({cols: columns, rows, allowProposedApi: true, scrollback: 100});
    this.columns = columns;
    this.rows = rows;
    this.pending = 0;
    this.status = null;
    const environment = Object.assign({}, process.env, {TERM: term, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8',
                                                        QV_PREFILL: prefill}, env);
    for (const name of ['COLUMNS', 'LINES', 'NO_COLOR', 'QUORVEX_NOALERT', 'TMUX', 'STY']) {
      if (!(name in env)) delete environment[name];
    }
    // A plain sh shows the shell's lines first and then runs the program in its place.
    const command = ['sh', '-c', 'printf "%s" "$QV_PREFILL"; exec "$0" "$@"', binary, ...args];
    this.child = childProcess.spawn(
        'python3', [path.join(__dirname, 'pty_run.py'), String(columns), String(rows), ...command],
        {cwd, env: environment, stdio: ['pipe', 'pipe', 'inherit', 'pipe']});
    this.child.stdout.on('data', (data) => {
      ++this.pending;
      this.terminal.write(data, () => --this.pending);
    });
    this.child.on('exit', (code) => { this.status = code; });
    // The emulator's answers (to a query of the cursor's place, say) go back to the program.
    this.terminal.onData((data) => {
      if (this.status === null) this.child.stdin.write(data, 'utf8');
    });
  }

  keys(...sequences) {
    for (const text of sequences) this.child.stdin.write(text, 'utf8');
  }

  resize(columns, rows) {
    this.terminal.resize(columns, rows);
    this.columns = columns;
    this.rows = rows;
    this.child.stdio[3].write(`size ${columns} ${rows}\n`);
  }

  // The rows of the buffer shown, trailing blanks dropped.
  screen() {
    const buffer = this.terminal.buffer.active;
    const out = [];
    for (let r = 0; r < this.rows; ++r) {
      const line = buffer.getLine(buffer.viewportY + r);
      // Blanks written count as text to xterm.js: they are dropped here as unwritten cells are.
      out.push(line ? line.translateToString(true).replace(/ +$/, '') : '');
    }
    return out;
  }

  cursor() {
    const buffer = this.terminal.buffer.active;
    return [buffer.cursorY, buffer.cursorX];
  }

  alternate() { return this.terminal.buffer.active.type === 'alternate'; }

  // A cell's colours as "FG/BG", each a palette number or "-" for the terminal's default.
  colours(row, column) {
    const buffer = this.terminal.buffer.active;
    const cell = buffer.getLine(buffer.viewportY + row).getCell(column);
    let fg = cell.isFgDefault() ? '-' : String(cell.getFgColor());
    if (cell.isBold() && fg !== '-' && Number(fg) < 8) fg = String(Number(fg) + 8);
    const bg = cell.isBgDefault() ? '-' : String(cell.getBgColor());
    return `${fg}/${bg}${cell.isInverse() ? ' rev' : ''}`;
  }

  async settled() {
    while (this.pending > 0) await sleep(STEP_MS);
  }

  stop() {
    if (this.status === null) this.child.kill('SIGKILL');
  }
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// ---------------------------------------------------------------------------------------------
// Checks. Each waits until it holds, and fails with what it saw on a timeout.

class Failure extends Error {}

async function poll(run, test, describe) {
  const deadline = Date.now() + TIMEOUT_MS;
  for (;;) {
    await run.settled();
    if (test()) return;
    if (Date.now() > deadline) throw new Failure(describe());
    await sleep(STEP_MS);
  }
}

function rowsDiff(want, got) {
  const lines = [];
  const count = Math.max(want.length, got.length);
  for (let r = 0; r < count; ++r) {
    const w = (want[r] || '').replace(/ +$/, '');
    const g = got[r] || '';
    if (w === g) {
      lines.push(`   ${String(r).padStart(2)}    |${w}|`);
    } else {
      lines.push(` * ${String(r).padStart(2)} -  |${w}|`, ` * ${String(r).padStart(2)} +  |${g}|`);
    }
  }
  return lines.join('\n');
}

// The screen shows exactly `want` (rows from row 0, those not given empty), and the cursor
// stands at `cursor` unless it is null.
async function expectScreen(run, want, cursor = null) {
  const matches = () => {
    const got = run.screen();
    for (let r = 0; r < run.rows; ++r) {
      if (got[r] !== (want[r] || '').replace(/ +$/, '')) return false;
    }
    return cursor === null || String(run.cursor()) === String(cursor);
  };
  await poll(run, matches, () => `screen differs (row: - expected, + actual)\n` +
                                 rowsDiff(want, run.screen()) +
                                 (cursor ? `\n    cursor: expected ${cursor}, actual ${run.cursor()}` : ''));
}

// The cells at (top, left) have the colours the map's letters stand for.
async function expectColours(run, top, left, map, legend) {
  const seen = () => map.map((line, r) => Array.from(line).map((letter, c) => {
    const got = run.colours(top + r, left + c);
    return got === legend[letter] ? letter : '?';
  }).join(''));
  await poll(run, () => seen().join('\n') === map.join('\n'),
             () => `colours differ (${JSON.stringify(legend)}; ? = another)\n` +
                   rowsDiff(map, seen()));
}

async function expectStatus(run, want) {
  await poll(run, () => run.status !== null,
             () => `the program did not end\n${rowsDiff([], run.screen())}`);
  if (run.status !== want) throw new Failure(`exit status ${run.status}, expected ${want}`);
}

async function expectCursor(run, row, column) {
  await poll(run, () => String(run.cursor()) === String([row, column]),
             () => `the cursor at ${run.cursor()}, expected ${row},${column}`);
}

const windowIsUp = (run, last) => () => {
  const shown = run.screen().join('\n');
  return shown.includes('┘') && shown.includes(last);
};

async function showWindow(run, last) {
  await poll(run, windowIsUp(run, last), () => `the window did not show\n${rowsDiff([], run.screen())}`);
}

// The colours of xterm-256color: bright white on red, the current choice bright white on blue.
const COLOUR = {s: '15/1', e: '15/4'};
// vt100 (no colours): reverse video, the current choice in the terminal's own colours.
const MONOCHROME = {s: '-/- rev', e: '-/-'};

const KEY = {right: '\x1b[C', enter: '\r', escape: '\x1b'};

function picture(top, left, lines) {
  return withPicture(Array(top).fill(''), top, left, lines);
}

// ---------------------------------------------------------------------------------------------
// The cases.

const cases = [];
function addCase(name, body) {
  const id = name.toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_|_$/g, '');
  if (cases.some((c) => c.id === id)) throw new Error(`two cases have the id ${id}`);
  cases.push({id, name, body});
}

// The worked examples, colours and moves included; the normal screen back afterwards.
addCase('worked example: 14-character line, Quit and Retry', async (t) => {
  const run = t.alert(['Disk not ready', 'Quit', 'Retry']);
  await showWindow(run, 'Retry');
  await expectScreen(run, picture(10, 31, DISK_WINDOW));
  if (!run.alternate()) throw new Failure('the window is not on the alternate screen');
  await expectColours(run, 10, 31, QUIT_CURRENT, COLOUR);
  run.keys(KEY.right);
  await expectColours(run, 10, 31, RETRY_CURRENT, COLOUR);
  run.keys(KEY.enter);
  await expectStatus(run, 2);
  if (run.alternate()) throw new Failure('the alternate screen was not left');
  await expectScreen(run, []);
});

addCase('worked example: 5-character line, no choice (Ok)', async (t) => {
  const run = t.alert(['Hello']);
  await showWindow(run, 'Ok');
  await expectScreen(run, picture(10, 35, OK_WINDOW));
  run.keys(KEY.escape);
  await expectStatus(run, 0);
});

addCase('wide characters: the window sized in columns', async (t) => {
  const run = t.alert(['日本語']);
  await showWindow(run, 'Ok');
  await expectScreen(run, picture(10, 35, WIDE_WINDOW));
  run.keys(KEY.enter);
  await expectStatus(run, 1);
});

addCase('resize: laid out anew for each size, the current choice kept', async (t) => {
  const run = t.alert(['Disk not ready', 'Quit', 'Retry']);
  await showWindow(run, 'Retry');
  run.resize(60, 20);
  await expectScreen(run, picture(7, 21, DISK_WINDOW));
  run.resize(40, 12);
  await expectScreen(run, picture(3, 11, DISK_WINDOW));
  run.keys(KEY.right);
  await expectColours(run, 3, 11, RETRY_CURRENT, COLOUR);
  for (const [columns, rows] of [[1, 1], [30, 8], [100, 3], [3, 40], [15, 4], [70, 21]]) {
    run.resize(columns, rows);
    await run.settled();
    await sleep(STEP_MS);
  }
  run.resize(100, 30);
  await expectScreen(run, picture(12, 41, DISK_WINDOW));
  await expectColours(run, 12, 41, RETRY_CURRENT, COLOUR);
  run.keys(KEY.enter);
  await expectStatus(run, 2);
});

// Without an alternate screen the window is drawn over the shell's lines, and afterwards only
// its cells are blank and the cursor is back on row 18: vt100 restores it (rc), ansi is moved
// back to where xterm.js said it stood (u7); pcansi, which can do neither, ends on a new row at
// the foot, the screen moved up one row. The cursor rests after the current choice, as the
// terminal cannot hide it.
for (const [term, legend, end, movedUp] of [['vt100', MONOCHROME, [18, 0], 0],
                                            ['ansi', COLOUR, [18, 0], 0],
                                            ['pcansi', COLOUR, [24, 0], 1]]) {
  addCase(`no alternate screen: TERM=${term} keeps the shell's lines around the window`, async (t) => {
    const run = t.alert(['Disk not ready', 'Quit', 'Retry'], {term, prefill: SHELL_ROWS.join('\n') + '\n'});
    await showWindow(run, 'Retry');
    await expectScreen(run, withPicture(SHELL_ROWS, 10, 31, DISK_WINDOW), [13, 37]);
    await expectColours(run, 10, 31, QUIT_CURRENT, legend);
    run.keys(KEY.right);
    await expectCursor(run, 13, 45);
    run.keys(KEY.enter);
    await expectStatus(run, 2);
    await expectScreen(run, withPicture(SHELL_ROWS, 10, 31, BLANK_WINDOW).slice(movedUp), end);
  });
}

// A change of size without an alternate screen: the screen cleared and the window drawn anew,
// nothing of any frame left at the end. xterm.js rewraps the shell's 80-column rows at 50.
addCase('no alternate screen: TERM=vt100, a change of size leaves no window behind', async (t) => {
  const run = t.alert(['Disk not ready', 'Quit', 'Retry'], {term: 'vt100', prefill: SHELL_ROWS.join('\n') + '\n'});
  await showWindow(run, 'Retry');
  run.resize(50, 15);
  await expectScreen(run, picture(5, 16, DISK_WINDOW));
  run.resize(80, 25);
  await expectScreen(run, picture(10, 31, DISK_WINDOW));
  run.keys(KEY.right, KEY.enter);
  await expectStatus(run, 2);
  await expectScreen(run, []);
});

// The dialogue's rows: a whole run, and a wide name echoed by columns.
addCase('dialogue: the rows of a whole run', async (t) => {
  fs.writeFileSync(path.join(t.work, 'input'), 'some text to scramble\n');
  const run = t.quorvex();
  const texts = t.texts;
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN], [4, texts.QV_IN.length]);
  run.keys('input\r');
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + 'input', texts.QV_VAR],
                     [5, texts.QV_VAR.length]);
  run.keys('secret\r');
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + 'input',
                           texts.QV_VAR + '******', texts.QV_OUT], [6, texts.QV_OUT.length]);
  run.keys('output\r');
  await expectStatus(run, 0);
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + 'input',
                           texts.QV_VAR + '******', texts.QV_OUT + 'output', texts.QV_WORKING,
                           texts.QV_DONE]);
  if (!fs.existsSync(path.join(t.work, 'output'))) throw new Failure('no output file');
});

addCase('dialogue: a wide name echoed by columns, Backspace takes a character back', async (t) => {
  const run = t.quorvex();
  const texts = t.texts;
  await expectCursor(run, 4, texts.QV_IN.length);
  run.keys('日本語.txt');
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + '日本語.txt'],
                     [4, texts.QV_IN.length + 10]);
  run.keys('\x7f\x7f\x7f\x7f\x7f');
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + '日本'],
                     [4, texts.QV_IN.length + 4]);
  run.keys('\r');
  // No such file: a refusal, status 1.
  await expectStatus(run, 1);
  await expectScreen(run, ['', '', texts.QV_BANNER, '', texts.QV_IN + '日本', texts.QV_NO_FILE]);
});

// ---------------------------------------------------------------------------------------------

// The dialogue's texts from the shell assignments the build writes.
function readTexts(file) {
  const texts = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^(QV_[A-Z_]+)='(.*)'$/.exec(line);
    if (m) texts[m[1]] = m[2].replace(/'\\''/g, "'");
  }
  return texts;
}

async function main() {
  const argv = process.argv.slice(2);
  if (argv[0] === '--list') {
    for (const c of cases) console.log(c.id);
    return 0;
  }
  if (argv.length !== 2) {
    console.error('usage: xtermjs_test.js --list | BUILD-FOLDER CASE-ID');
    return 2;
  }
  const [build, id] = argv;
  const found = cases.find((c) => c.id === id);
  if (!found) {
    console.error(`xtermjs tests: no case ${id}`);
    return 2;
  }
  let Terminal;
  try {
    ({Terminal} = require('@xterm/headless'));
  } catch (error) {
    console.log('xtermjs tests: @xterm/headless is not installed (tools/install-deps xtermjs), skipped');
    return 77;
  }
  const work = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'qv-xtermjs.'));
  const runs = [];
  const t = {
    work,
    texts: readTexts(process.env.QV_TEXTS || path.join(build, 'tests', 'dialogue_texts.sh')),
    alert: (args, options = {}) => {
      const run = new Run(Terminal, Object.assign({binary: path.join(build, 'quorvex-alert'),
                                                   args: ['--', ...args], cwd: work}, options));
      runs.push(run);
      return run;
    },
    quorvex: (options = {}) => {
      const run = new Run(Terminal, Object.assign({binary: path.join(build, 'quorvex'), cwd: work}, options));
      runs.push(run);
      return run;
    },
  };
  const started = Date.now();
  let status = 0;
  try {
    await found.body(t);
    console.log(`ok   [${found.name}] (${Date.now() - started} ms)`);
  } catch (error) {
    if (!(error instanceof Failure)) throw error;
    console.log(`FAIL [${found.name}]: ${error.message}`);
    status = 1;
  } finally {
    for (const run of runs) run.stop();
    fs.rmSync(work, {recursive: true, force: true});
  }
  return status;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(1);
});
