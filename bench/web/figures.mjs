// The web build's figures, measured in Debian's chromium (headless, SwiftShader's software
// WebGL) on this machine: the initial download (gzip -9), navigation to the first drawn
// frame, frame times at 540 x 960 while the bot races, the simulation's cost beside the
// desktop build's (the race second of bench/race/), and the wasm memory after three levels.
//   node bench/web/figures.mjs [--site build/web] [--bench-site build/web-bench]
//                              [--desktop-bench build/release/bench/race/tl_bench_race_second]
// bench/web/figures.sh builds what it needs and runs it.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { launch } from '../../tests/web/browser.mjs';
import { serve } from '../../tests/web/serve.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const site = option('--site', 'build/web');
const benchSite = option('--bench-site', 'build/web-bench');
const desktopBench = option('--desktop-bench', 'build/release/bench/race/tl_bench_race_second');
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mb = (bytes) => (bytes / 1048576).toFixed(2);

// ---- download ----
let raw = 0, packed = 0;
for (const f of readdirSync(site)) {
  const bytes = readFileSync(path.join(site, f));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  packed += gz;
  console.log(`download: ${f.padEnd(18)} ${mb(bytes.length)} MB, gzip -9 ${mb(gz)} MB`);
}
console.log(`download: all ${mb(raw)} MB, gzip -9 ${mb(packed)} MB`);

async function page(browser, url, until, timeout = 300000) {
  const context = await browser.createBrowserContext();  // a fresh profile: nothing cached
  const p = await context.newPage();
  await p.goto(url);
  await p.waitForFunction(until, { timeout, polling: 100 });
  const result = await p.evaluate(() => window.turbolanes || window.raceSecond);
  await context.close();
  return result;
}

// Cross-origin isolated, so performance.now() counts in microseconds, not tenths of a millisecond.
const server = await serve(site, { port: 0, isolated: true });
const url = `http://127.0.0.1:${server.address().port}/`;
const runs = async (extraArgs, body) => {
  const { browser, close } = await launch({ extraArgs });
  try {
    return await body(browser);
  } finally {
    await close();
  }
};

await runs([], async (browser) => {
  // ---- first frame ----
  const firsts = [];
  for (let i = 0; i < 5; i++) firsts.push((await page(browser, url, () => window.turbolanes.firstFrame)).firstFrame);
  console.log(`first frame: median ${median(firsts).toFixed(0)} ms after navigation (${firsts.map((t) => t.toFixed(0)).join(', ')})`);
  // ---- memory after three levels ----
  const bot = await page(browser, url + '?autoplay=3', () => window.turbolanes.exitCode !== undefined);
  console.log(`memory: wasm heap ${bot.frames.wasm_memory_mb} MB after three levels (it only grows: the peak)`);
});

// ---- frame times, vsync-paced and unpaced ----
for (const [label, extra] of [['paced by vsync', []], ['unpaced', ['--disable-gpu-vsync', '--disable-frame-rate-limit']]]) {
  await runs(extra, async (browser) => {
    const b = (await page(browser, url + '?autoplay=1&bench=600', () => window.turbolanes.bench)).bench;
    console.log(`frames (${label}): ${b.frames} at ${b.width}x${b.height}: interval median ${b.interval_median_ms.toFixed(2)} ms, ` +
                `p95 ${b.interval_p95_ms.toFixed(2)} ms; work median ${b.work_median_ms.toFixed(2)} ms, p95 ` +
                `${b.work_p95_ms.toFixed(2)} ms (draw calls ${b.draw_submit_median_ms.toFixed(2)} ms, waiting for the rasteriser ` +
                `${b.raster_median_ms.toFixed(2)} ms, p95 ${b.raster_p95_ms.toFixed(2)} ms)`);
  });
}
server.close();

// ---- simulation: the race second, wasm beside the desktop ----
if (existsSync(benchSite)) {
  const bench = await serve(benchSite, { port: 0, isolated: true });
  const web = await runs([], (browser) =>
      page(browser, `http://127.0.0.1:${bench.address().port}/`, () => window.raceSecond));
  bench.close();
  let line = `simulation: a race second with 6 cars in wasm: median ${web.race_second_6_cars_ms.toFixed(2)} ms, ` +
             `fastest ${web.race_second_6_cars_fastest_ms.toFixed(2)} ms (start screen ${web.start_screen_second_ms.toFixed(2)}, ` +
             `${web.start_screen_second_fastest_ms.toFixed(2)} ms)`;
  if (existsSync(desktopBench)) {
    const out = execFileSync(desktopBench, ['--benchmark_filter=BM_RaceSecond/6$|BM_StartScreenSecond',
                                            '--benchmark_repetitions=15', '--benchmark_min_time=0.05', '--benchmark_format=json']).toString();
    const rows = JSON.parse(out.replace(/\bNaN\b/g, 'null')).benchmarks.filter((r) => r.run_type === 'iteration');
    const times = (name) => rows.filter((r) => r.run_name.startsWith(name)).map((r) => r.cpu_time);
    const race = times('BM_RaceSecond/6'), start = times('BM_StartScreenSecond');
    const ratio = (a, b) => (a / b).toFixed(2) + 'x';
    line += `\nsimulation: desktop median ${median(race).toFixed(2)} ms, fastest ${Math.min(...race).toFixed(2)} ms ` +
            `(start screen ${median(start).toFixed(2)}, ${Math.min(...start).toFixed(2)} ms)` +
            `\nsimulation: wasm/desktop ${ratio(web.race_second_6_cars_ms, median(race))} by medians, ` +
            `${ratio(web.race_second_6_cars_fastest_ms, Math.min(...race))} by the fastest ` +
            `(start screen ${ratio(web.start_screen_second_ms, median(start))}, ` +
            `${ratio(web.start_screen_second_fastest_ms, Math.min(...start))}); a race frame ` +
            `${(web.race_second_6_cars_ms / 60 * 1000).toFixed(0)} us in wasm, ${(median(race) / 60 * 1000).toFixed(0)} us on the desktop`;
  }
  console.log(line);
}
