// Starts Debian's chromium headless for the web build's tests, through puppeteer-core (which
// downloads no browser): software WebGL (SwiftShader), no background network, a fresh profile.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

/** The chromium to drive: $CHROMIUM, else the first on PATH. */
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {}
    }
  }
  throw new Error('no chromium on PATH: run `bash scripts/setup.sh web`, or set CHROMIUM');
}

/** Launches the browser; `extraArgs` are more switches. Close it with close(). */
export async function launch({ width = 540, height = 960, extraArgs = [] } = {}) {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'tl-chromium-'));
  const args = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
    '--no-first-run', '--no-default-browser-check', '--autoplay-policy=no-user-gesture-required',
    `--window-size=${width},${height}`, ...extraArgs,
  ];
  // Chromium refuses to start as root with its sandbox on; users never run it as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: profile,
    args,
    defaultViewport: { width, height, deviceScaleFactor: 1, hasTouch: true, isMobile: true },
  });
  const close = async () => {
    await browser.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}
