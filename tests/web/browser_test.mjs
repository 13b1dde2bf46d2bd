// The web build played in Debian's chromium (headless, software WebGL), driven by
// puppeteer-core: the page draws, a finger taps START and holds for ten seconds of racing,
// the HUD is where it belongs, the browser's back is the back key, a hidden tab stops the
// game, the bot plays three levels, the coins it earned are there after a reload, a damaged
// store starts on defaults with a copy kept, a second tab plays without saving, a race the bot
// played is watched again from the saves, and no page logs an error. The bot's
// report is compared with the desktop's for the same seed (a difference is printed, not
// failed: the browser's math library is not the desktop's).
//   node tests/web/browser_test.mjs [--site build/web] [--desktop build/release/app/turbolanes]
//                                   [--out build/web-test]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launch } from './browser.mjs';
import { decodePng } from './png.mjs';
import { serve } from './serve.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const site = option('--site', 'build/web');
const desktop = option('--desktop', 'build/release/app/turbolanes');
const out = option('--out', 'build/web-test');
const kSeed = 1, kLevels = 3;
mkdirSync(out, { recursive: true });

let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? 'ok' : 'not ok'} - ${name}${detail ? ': ' + detail : ''}`);
  return ok;
}

// Every console error of a page, but those `allowed` matches.
function watch(page, label, allowed = []) {
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !allowed.some((a) => a.test(m.text()))) errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(e.message));
  return () => check(`${label}: no console errors`, errors.length === 0, errors.slice(0, 3).join(' | '));
}

const read = (page, target) => page.evaluate((t) => window.turbolanes.read(t), target);
const firstFrame = (page) =>
  page.waitForFunction(() => window.turbolanes && window.turbolanes.firstFrame, { timeout: 60000 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Does the pixel at (fx, fy) of the screenshot (fractions of its size) look like `rgb`?
function near(image, fx, fy, rgb, tolerance = 40) {
  const p = image.pixel(Math.round(fx * (image.width - 1)), Math.round(fy * (image.height - 1)));
  return p.every((v, i) => Math.abs(v - rgb[i]) <= tolerance);
}

const server = await serve(site, { port: 0 });
const url = `http://127.0.0.1:${server.address().port}/`;
const { browser, close } = await launch();
try {
  // ---- a person plays: the start screen, a tap on START, ten seconds held ----
  const page = await browser.newPage();
  const errorsOf = watch(page, 'touch race');
  await page.goto(url + `?seed=${kSeed}`);
  await firstFrame(page);
  const t = await page.evaluate(() => window.turbolanes.firstFrame);
  check('the first frame is drawn', t > 0, `${t.toFixed(0)} ms after navigation`);
  // The browser's back is the back key: on the splash it asks whether to leave the game.
  await page.evaluate(() => history.back());
  const exitPanel = { object: 'SplashManager/ExitPanel', component: 'GameObject', field: 'active' };
  await page.waitForFunction((p) => window.turbolanes.read(p).value === true, { timeout: 5000, polling: 50 }, exitPanel)
      .then(() => check('the browser\'s back opens the exit panel', true),
            () => check('the browser\'s back opens the exit panel', false));
  await page.evaluate(() => history.back());  // and a second back finds our history entry again
  await page.reload();
  await firstFrame(page);
  // The start screen waits for its intro before START takes a tap.
  await page.waitForFunction(
      () => window.turbolanes.read({ object: 'Canvas/SwipeUI/StartButton', component: 'GameObject',
                                     field: 'activeInHierarchy' }).value === true,
      { timeout: 30000, polling: 100 });
  await sleep(3500);
  await page.screenshot({ path: path.join(out, 'start.png') });
  const box = await page.$eval('#canvas', (c) => { const r = c.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
  // START sits in the middle of the screen.
  await page.touchscreen.tap(box[0] + box[2] * 0.5, box[1] + box[3] * 0.498);
  await page.waitForFunction(() => window.turbolanes.read({ state: 'gameStarted' }).value === true,
                             { timeout: 10000, polling: 50 })
      .then(() => check('a tap on START starts the race', true),
            () => check('a tap on START starts the race', false));
  const hold = [box[0] + box[2] * 0.5, box[1] + box[3] * 0.75];
  await page.touchscreen.touchStart(...hold);
  const target = { object: 'FollowerTarget', component: 'splineMove' };
  const before = (await read(page, { ...target, field: 'distTravelled' })).value;
  let speed = 0;
  for (let s = 0; s < 10; s++) {
    await sleep(1000);
    await page.touchscreen.touchMove(hold[0] + (s % 2 ? 4 : -4), hold[1]);  // a finger is never still
    speed = Math.max(speed, (await read(page, { ...target, field: 'speed' })).value);
  }
  const after = (await read(page, { ...target, field: 'distTravelled' })).value;
  // The picture of the HUD at speed (a crash stops the car for a moment).
  for (let i = 0; i < 40 && (await read(page, { ...target, field: 'speed' })).value < 15; i++) await sleep(250);
  const shot = await page.screenshot({ path: path.join(out, 'race.png') });
  // A hidden tab stops the game: no game time passes until it shows again (the hold is let go).
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await sleep(200);
  const hiddenAt = (await read(page, { ...target, field: 'distTravelled' })).value;
  await sleep(1000);
  const hiddenLater = (await read(page, { ...target, field: 'distTravelled' })).value;
  await setHidden(false);
  await page.touchscreen.touchEnd();  // the finger lifted while the page was away comes back
  await page.touchscreen.touchStart(...hold);
  await sleep(1000);
  const shownLater = (await read(page, { ...target, field: 'distTravelled' })).value;
  check('a hidden tab stops the race', hiddenLater === hiddenAt, `${hiddenAt} then ${hiddenLater}`);
  check('shown again, the race goes on', shownLater > hiddenLater, `${hiddenLater} then ${shownLater}`);
  await page.touchscreen.touchEnd();
  check('held, the car drives', speed > 5, `top speed ${speed}`);
  check('held, the car moves along the track', after - before > 50, `from ${before} to ${after}`);
  const image = decodePng(Buffer.from(shot));
  // HUD colours and places, as the desktop window draws them at 540 x 960.
  check('the HUD: progress bar across the top', near(image, 440 / 540, 89 / 960, [99, 118, 130]));
  check('the HUD: NOS button bottom left', near(image, 50 / 540, 800 / 960, [31, 92, 242]));
  check('the HUD: speed bar bottom right', near(image, 380 / 540, 830 / 960, [255, 178, 0]));
  const level = await read(page, { object: 'Canvas/GameUI/GameLevelText', component: 'Text', field: 'text' });
  check('the HUD reads the level', level.value === 'Level 1', JSON.stringify(level));
  errorsOf();
  await page.close();

  // ---- the bot plays, in a profile of its own; the coins stay after a reload ----
  const context = await browser.createBrowserContext();
  const bot = await context.newPage();
  const botErrors = watch(bot, 'bot', [/chrome:\/\/crash/]);
  await bot.goto(url + `?seed=${kSeed}&autoplay=${kLevels}`);
  await bot.waitForFunction(() => window.turbolanes && window.turbolanes.exitCode !== undefined,
                            { timeout: 300000, polling: 500 });
  const { report, exitCode } = await bot.evaluate(() => window.turbolanes);
  writeFileSync(path.join(out, 'bot-report.json'), JSON.stringify(report, null, 1));
  check(`the bot plays ${kLevels} levels`, exitCode === 0 && report.levels.length === kLevels &&
        report.levels.every((l) => l.result === 'finished'), `exit ${exitCode}, ${report.levels.length} levels`);
  // ---- the bot's races were recorded in the saves; one plays again, paused 8 s in ----
  const replays = await bot.evaluate(() => Module.FS.readdir('/data/replays').filter((f) => f.endsWith('.tlreplay')));
  check(`the ${kLevels} races are recorded in the saves`, replays.length === kLevels, replays.join(' '));
  // One tab of the game at a time holds the saves: the bot's leaves first.
  await bot.waitForFunction(() => Module.tlSaves && !Module.tlSaves.busy, { timeout: 10000 });
  await bot.goto('about:blank');
  const watcher = await context.newPage();
  const watcherErrors = watch(watcher, 'replay', [/Data folder not used/]);
  await watcher.goto(url + `?seed=${kSeed}&replay=${replays[0]}&replayAt=8`);
  await firstFrame(watcher);
  await sleep(1500);
  await watcher.screenshot({ path: path.join(out, 'replay.png') });
  const started = (await read(watcher, { state: 'gameStarted' })).value;
  const replayLevel = (await read(watcher, { state: 'levelNumber' })).value;
  check('a recorded race plays in the page, paused mid-race', started === true && replayLevel === 1,
        `gameStarted ${started}, level ${replayLevel}`);
  watcherErrors();
  await watcher.close();

  // The last completed write reached IndexedDB before the page went: a reload reads it back.
  await bot.goto(url + `?seed=${kSeed}`);
  await firstFrame(bot);
  const coins = (await read(bot, { pref: 'Coins' })).value;
  check('the coins earned are there after a reload', coins === report.summary.coins_end,
        `${coins}, the bot ended with ${report.summary.coins_end}`);

  // A killed tab keeps the last completed write too: its renderer crashes, a new tab reads it.
  await bot.waitForFunction(() => Module.tlSaves && !Module.tlSaves.busy, { timeout: 10000 });
  await bot.goto('chrome://crash').catch(() => {});
  await bot.close().catch(() => {});
  const revived = await context.newPage();
  await revived.goto(url + `?seed=${kSeed}`);
  await firstFrame(revived);
  const coinsAfterCrash = (await read(revived, { pref: 'Coins' })).value;
  check('the coins are there after the tab was killed', coinsAfterCrash === report.summary.coins_end,
        `${coinsAfterCrash}`);
  const bot2 = revived;

  // ---- a damaged store: the save before it (or defaults), with the damaged copy kept beside it ----
  const previousCoins = await bot2.evaluate(() => {
    try {
      const saved = JSON.parse(new TextDecoder().decode(Module.FS.readFile('/data/prefs.json.previous')));
      return saved.Coins ?? 100;
    } catch {
      return 100;  // no previous copy: the defaults
    }
  });
  await bot2.evaluate(() => {
    Module.FS.writeFile('/data/prefs.json', '{"Coins": 130, "Lev');
    Module.tlSaves.sync();
  });
  await bot2.waitForFunction(() => !Module.tlSaves.busy, { timeout: 10000 });
  await bot2.close();
  const again = await context.newPage();
  const againErrors = watch(again, 'damaged store', [/preferences file .* kept it as/]);
  await again.goto(url + `?seed=${kSeed}`);
  await firstFrame(again);
  const fresh = (await read(again, { pref: 'Coins' }));
  const kept = await again.evaluate(() => Module.FS.readdir('/data').filter((f) => f.startsWith('prefs.json.damaged')));
  check('a damaged store goes back to the save before it and keeps the damaged copy',
        fresh.value === previousCoins && kept.length === 1,
        `coins ${fresh.value} (the save before: ${previousCoins}), kept ${kept.join(' ')}`);
  againErrors();

  // ---- a second tab of the game plays without saving, and says so ----
  const second = await context.newPage();
  const secondErrors = watch(second, 'second tab', [/Data folder not used/]);
  await second.goto(url + `?seed=${kSeed}`);
  await firstFrame(second);
  const notice = await second.$eval('#notice', (n) => getComputedStyle(n).display !== 'none' && n.textContent);
  check('a second tab says it does not save', typeof notice === 'string' && /another tab/.test(notice), notice);
  secondErrors();
  botErrors();
  await context.close();

  // ---- the desktop's report for the same seed ----
  if (existsSync(desktop)) {
    const data = mkdtempSync(path.join(os.tmpdir(), 'tl-desktop-'));
    const text = execFileSync(desktop, ['--headless', '--autoplay', '--levels', String(kLevels), '--seed',
                                        String(kSeed), '--report', 'json', '--quiet', '--data-dir', data]);
    rmSync(data, { recursive: true, force: true });
    const mine = JSON.parse(text.toString());
    const first = report.levels.findIndex((l, i) => JSON.stringify(l) !== JSON.stringify(mine.levels[i]));
    if (first < 0)
      console.log(`# the browser's ${kLevels}-level report matches the desktop's, level for level`);
    else
      console.log(`# the reports differ from level ${first + 1}: browser ${JSON.stringify(report.levels[first])}` +
                  ` desktop ${JSON.stringify(mine.levels[first])}`);
  } else {
    console.log(`# no desktop build at ${desktop}: the reports are not compared`);
  }
} catch (e) {
  check('the test ran to its end', false, e.stack || String(e));
} finally {
  await close();
  server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
