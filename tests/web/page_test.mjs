// The browser build in the system's headless Chromium: first frame, team colours on the picture, the touch
// joystick, progress kept across a reload, and a recorded run that ends on the native runner's hash.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { serve, launch, open, firstFrame, state, playFrames } from './harness.mjs';

const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// The picture as the browser decodes it: [r, g, b] at a CSS pixel.
async function pixels(page) {
  const png = await page.screenshot({ encoding: 'base64' });
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    return { width: c.width, height: c.height, rgba: Array.from(g.getImageData(0, 0, c.width, c.height).data) };
  }, png);
}

// As the window's test judges it: the same hue, at most a little darker or brighter than flat shading leaves it.
function isShadeOf(px, want) {
  const [r, g, b] = px.map((v) => v / 255), [wr, wg, wb] = want.map((v) => v / 255);
  const len = wr * wr + wg * wg + wb * wb;
  if (len <= 0) return r + g + b < 0.1;
  const s = (r * wr + g * wg + b * wb) / len;
  return s >= 0.5 && s <= 1.1 && Math.abs(r - wr * s) < 0.06 && Math.abs(g - wg * s) < 0.06 && Math.abs(b - wb * s) < 0.06;
}

function countShades(pic, [cx, cy], half, want) {
  let n = 0;
  for (let y = Math.floor(cy) - half; y <= Math.floor(cy) + half; ++y)
    for (let x = Math.floor(cx) - half; x <= Math.floor(cx) + half; ++x) {
      if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) continue;
      const i = (y * pic.width + x) * 4;
      if (isShadeOf([pic.rgba[i], pic.rgba[i + 1], pic.rgba[i + 2]], want)) ++n;
    }
  return n;
}

async function withPage(query, options, body) {
  const server = await serve();
  const browser = await launch(options);
  try {
    const { page, log } = await open(browser.browser, server.url + query, options);
    try {
      await body(page, log);
    } catch (e) {
      e.message += '\npage log:\n' + log.filter((l) => !l.includes('GL Driver')).slice(-20).join('\n');
      throw e;
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

test('the page draws its first frame within 3 s and goes on from the loader to the first level', async () => {
  await withPage('?seed=1', {}, async (page) => {
    const ms = await firstFrame(page, 3000);
    assert.ok(ms <= 3000, `first frame after ${ms} ms`);
    await page.waitForFunction(() => JSON.parse(UTF8ToString(Module._tf_page_state())).scene === 'Level 1',
                               { timeout: 20000, polling: 50 });
  });
});

test('a wrong setting in the address is named on the page, and a foreign one is let through', async () => {
  await withPage('?seed=abc', {}, async (page) => {
    await page.waitForFunction(() => window.Module && Module.tfError, { timeout: 5000 });
    assert.match(await page.$eval('#status', (e) => e.textContent), /seed=abc: expected a whole number/);
  });
  await withPage('?seed=1&utm_source=x&scene=Sandbox', {}, async (page, log) => {
    await firstFrame(page, 3000);
    assert.equal((await state(page)).scene, 'Sandbox');
    assert.ok(log.some((l) => l.includes('utm_source=x: not a setting of the game')), log.join('\n'));
  });
});

for (const [width, height] of [[540, 960], [1920, 1080]]) {
  test(`a ${width}x${height} picture shows each building in its team's colour where the camera puts it`, async () => {
    await withPage('?seed=1&scene=Sandbox', { width, height }, async (page) => {
      await firstFrame(page, 3000);
      await playFrames(page, 10);
      const s = await state(page);
      const pic = await pixels(page);
      assert.equal(pic.width, width);
      let seen = 0;
      for (const b of s.buildings) {
        assert.ok(b.team, `building ${b.name} has a team`);
        if (!b.screen || b.screen[0] < 0 || b.screen[1] < 0 || b.screen[0] >= width || b.screen[1] >= height) continue;
        ++seen;
        const n = countShades(pic, b.screen, 4, b.team);
        assert.ok(n >= 20, `building ${b.name} at ${b.screen.map(Math.round)} is not in its team's colour ` +
                           `${b.team} (${n} of 81 pixels are)`);
      }
      // A portrait phone sees the nearest building or two, a landscape window more.
      assert.ok(seen >= (width > height ? 2 : 1), `only ${seen} buildings in view`);
    });
  });
}

test('a finger dragged upwards on the screen runs the figure forwards, and letting go stops it', async () => {
  await withPage('?seed=1&scene=Sandbox', { touch: true }, async (page) => {
    await firstFrame(page, 3000);
    await playFrames(page, 5);
    const cdp = await page.createCDPSession();
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const before = (await state(page)).player.position;
    await touch('touchStart', [{ x: 270, y: 700, id: 1 }]);
    for (let y = 690; y >= 560; y -= 10) await touch('touchMove', [{ x: 270, y, id: 1 }]);
    await playFrames(page, 45);
    const during = (await state(page)).player.position;
    await touch('touchEnd', []);
    await playFrames(page, 30);
    const settled = (await state(page)).player.position;
    await playFrames(page, 30);
    const after = (await state(page)).player.position;
    const moved = Math.hypot(during[0] - before[0], during[2] - before[2]);
    assert.ok(moved > 1, `the figure moved ${moved.toFixed(2)} units while the finger was held`);
    assert.ok(during[2] - before[2] > 0.8 * moved, `the figure ran ${during.map((v, i) => (v - before[i]).toFixed(2))}, not forwards`);
    const drift = Math.hypot(after[0] - settled[0], after[2] - settled[2]);
    assert.ok(drift < 0.05, `the figure still moves ${drift.toFixed(3)} units after the finger let go`);
  });
});

test('sound starts with the first click, not before', async () => {
  await withPage('?seed=1&scene=Sandbox', {}, async (page) => {
    await firstFrame(page, 3000);
    await playFrames(page, 30);
    assert.equal(await page.evaluate(() => Module.tfAudio === undefined && !Module.tfAudioQueued), true,
                 'sound before any gesture');
    await page.mouse.click(270, 480);
    await page.waitForFunction(() => Module.tfAudio && Module.tfAudio.state === 'running', { timeout: 5000 });
    await playFrames(page, 30);
    // The mix runs a little ahead of the game's clock: at least the half second just played is queued.
    const queued = await page.evaluate(() => Module.tfAudioQueued / 44100);
    assert.ok(queued >= 0.45, `${queued.toFixed(2)} s of sound queued over 30 frames`);
  });
});

test('a hidden tab pauses the game and showing it again goes on where it stopped', async () => {
  await withPage('?seed=1&scene=Sandbox', {}, async (page) => {
    await firstFrame(page, 3000);
    await playFrames(page, 5);
    // The browser's own animation frames, counted: the page's clock, not a sleep.
    const animationFrames = (n) => page.evaluate((k) => new Promise((done) => {
      const next = () => (--k <= 0 ? done() : requestAnimationFrame(next));
      requestAnimationFrame(next);
    }), n);
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await animationFrames(2);
    const hidden = await state(page);
    assert.equal(hidden.hidden, true);
    await animationFrames(30);
    const still = await state(page);
    assert.equal(still.frame, hidden.frame, 'frames were played while the tab was hidden');
    assert.equal(still.time, hidden.time);
    await setHidden(false);
    await playFrames(page, 10);
    const back = await state(page);
    assert.equal(back.hidden, false);
    // No leap over the time away: a handful of frames per animation frame at most.
    assert.ok(back.time - hidden.time < 1, `the game jumped ${back.time - hidden.time} s on return`);
  });
});

test('a stored level survives closing the browser: the next visit resumes at it', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tf-profile-'));
  const server = await serve();
  const visit = async (query, want) => {
    const browser = await launch({ profile });
    try {
      const { page } = await open(browser.browser, server.url + query);
      await firstFrame(page, 3000);
      await page.waitForFunction((w) => JSON.parse(UTF8ToString(Module._tf_page_state())).scene === w,
                                 { timeout: 20000, polling: 50 }, want);
      await playFrames(page, 10);
      // Closed only once the store's last commit has reached IndexedDB, as a player closing a tab later would.
      await page.evaluate(() => Module.tfStoreSaved());
    } finally {
      await browser.close();
    }
  };
  try {
    // The game remembers the level the player's figure last entered; its splash screen goes back to it.
    await visit('?seed=1&scene=Level%203', 'Level 3');
    await visit('?seed=1&scene=Splash', 'Level 3');
  } finally {
    await server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('NEXT on the won tutorial loads Level 2 (a recorded player wins it and presses the button)', async () => {
  await withPage('?seed=1&date=2026-01-05&input=tutorial&seconds=27', {}, async (page) => {
    await page.waitForFunction(() => Module.tfReplay || Module.tfError, { timeout: 120000, polling: 100 });
    assert.equal((await state(page)).scene, 'Level 2');
  });
});

test('a recorded run in the page ends on the same state hash as the native runner', async (t) => {
  const native = process.env.TF_NATIVE_TETHERFRONT;
  if (!native) return t.skip('TF_NATIVE_TETHERFRONT is not set (ctest sets it)');
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tf-native-'));
  let want;
  try {
    const out = execFileSync(native, ['sim', '--seed', '1', '--scene', 'Sandbox', '--input',
                                      path.join(source, 'assets/inputs/sandbox.json'), '--seconds', '20',
                                      '--date', '2026-01-05', '--data-dir', data, '--hash'], { encoding: 'utf8' });
    want = /^hash ([0-9a-f]{16})$/m.exec(out)[1];
  } finally {
    fs.rmSync(data, { recursive: true, force: true });
  }
  await withPage('?seed=1&scene=Sandbox&input=sandbox&seconds=20&date=2026-01-05', {}, async (page, log) => {
    await page.waitForFunction(() => Module.tfReplay || Module.tfError, { timeout: 120000, polling: 100 });
    const got = await page.evaluate(() => Module.tfReplay);
    assert.equal(got.frames, 1200);
    assert.equal(got.hash, want);
    assert.ok(log.includes('hash ' + want), 'the page prints its hash');
  });
});
