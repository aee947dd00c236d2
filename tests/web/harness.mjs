// What the browser tests share: a static server for the built page on the loopback address, and the
// system's Chromium in headless mode (puppeteer-core never downloads a browser of its own).
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream' };

export const pageDir = process.env.TF_WEB_PAGE_DIR ||
  path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../build/web');

// Serves `dir` on 127.0.0.1 at a free port; only files directly inside it.
export async function serve(dir = pageDir) {
  const server = http.createServer((req, res) => {
    const name = path.basename(decodeURIComponent(new URL(req.url, 'http://x').pathname)) || 'index.html';
    const file = path.join(dir, name);
    fs.readFile(file, (err, body) => {
      if (err) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' });
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

export const chromiumPath = process.env.TF_CHROMIUM || '/usr/bin/chromium';

// A fresh profile each time unless one is given (a reload test keeps its profile between launches).
export async function launch({ profile } = {}) {
  const userDataDir = profile || fs.mkdtempSync(path.join(os.tmpdir(), 'tf-chromium-'));
  const args = ['--headless', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--autoplay-policy=user-gesture-required', `--user-data-dir=${userDataDir}`];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath, headless: true, args,
                                           userDataDir, protocolTimeout: 120000 });
  const cleanup = async () => {
    await browser.close();
    if (!profile) fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return { browser, userDataDir, close: cleanup };
}

// Opens the page at `query` with the given viewport; collects its console and stops on its errors.
export async function open(browser, url, { width = 540, height = 960, scale = 1, touch = false } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: scale, hasTouch: touch, isMobile: touch });
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + e.message));
  await page.goto(url);
  return { page, log };
}

// Waits for the page's first drawn frame; returns milliseconds from navigation start to it.
export async function firstFrame(page, timeout = 3000) {
  await page.waitForFunction(() => window.Module && (Module.tfFirstFrame !== undefined || Module.tfError),
                             { timeout, polling: 20 });
  return page.evaluate(() => {
    if (Module.tfError) throw new Error(Module.tfError);
    return Module.tfFirstFrame;
  });
}

export async function state(page) {
  return page.evaluate(() => JSON.parse(UTF8ToString(Module._tf_page_state())));
}

// Waits until the game has played `frames` frames more than now.
export async function playFrames(page, frames, timeout = 30000) {
  const start = (await state(page)).frame;
  await page.waitForFunction((n) => JSON.parse(UTF8ToString(Module._tf_page_state())).frame >= n,
                             { timeout, polling: 50 }, start + frames);
}
