// The workbench page in a real browser: headless Chromium (the system's, found on PATH, never
// downloaded) driven by Playwright, against a real `iceray serve` on a free loopback port. Loads
// the page, moves the sun, sees the parhelia move out in the image, adds a population, reads the
// census table and shows one path's light; measures the first image after a slider's release.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.ICERAY_BIN;
const browserPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
let server, url, context, page, profile;

before(async () => {
  assert.ok(binary, 'ICERAY_BIN names the iceray binary');
  server = spawn(binary, ['serve', '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`iceray serve ended with ${code}`)));
  });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'iceray-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath, headless: true, args, viewport: { width: 1400, height: 860 },
  });
  page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.workbench?.finalRun && window.workbench.finalRun === window.workbench.runs.at(-1),
                             null, { timeout: 30000 });
});

after(async () => {
  await context?.close();
  server?.kill('SIGTERM');
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

// Sets an editor key as a slider's release does (input, then change); waits for the final image
// of the run it starts.
async function setKey(key, value) {
  const before = await page.evaluate(() => window.workbench.runs.length);
  await page.evaluate(([key, value]) => {
    const slider = document.querySelector(`input[type=range][data-key="${key}"]`);
    slider.value = value;
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    slider.dispatchEvent(new Event('change', { bubbles: true }));
  }, [key, String(value)]);
  await page.waitForFunction((n) => {
    const w = window.workbench;
    return w.runs.length > n && w.finalRun === w.runs.at(-1) && w.censusRun === w.runs.at(-1);
  }, before, { timeout: 30000 });
}

// The parhelia's distance from the sun (degrees) in the shown image: the brightest pixel within
// 10 degrees of the sun's height between 18 and 40 degrees from it, on each side (equidistant
// projection with the sun at the centre: image height / field pixels a degree).
function parhelionDistance() {
  return page.evaluate(() => {
    const img = document.getElementById('halo');
    const field = Number(document.getElementById('field').value);
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const { data, width, height } = g.getImageData(0, 0, c.width, c.height);
    const perDeg = height / field, cx = width / 2, cy = height / 2;
    const sides = [-1, 1].map((side) => {
      let best = -1, at = 0;
      for (let y = Math.round(cy - 10 * perDeg); y <= cy + 10 * perDeg; y++) {
        for (let x = Math.round(cx + side * 18 * perDeg); side * (x - cx) <= 40 * perDeg; x += side) {
          let sum = 0;
          for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) sum += data[4 * ((y + dy) * width + x + dx) + 1];
          if (sum > best) best = sum, at = Math.hypot(x - cx, y - cy) / perDeg;
        }
      }
      return at;
    });
    return (sides[0] + sides[1]) / 2;
  });
}

// Sets the rays of the scene (its number box), waiting for the run it starts.
async function setRays(n) {
  const before = await page.evaluate(() => window.workbench.runs.length);
  await page.evaluate((n) => {
    const box = document.querySelector('.field:has([data-key="rays"]) input[type=number]');
    box.value = n;
    box.dispatchEvent(new Event('change', { bubbles: true }));
  }, n);
  await page.waitForFunction((k) => {
    const w = window.workbench;
    return w.runs.length > k && w.finalRun === w.runs.at(-1) && w.censusRun === w.runs.at(-1);
  }, before, { timeout: 30000 });
}

test('the parhelia move out as the sun rises', async () => {
  // The plates of the plates-and-Parry example, alone (once the example has been loaded again).
  const runs = await page.evaluate(() => window.workbench.runs.length);
  await page.selectOption('#examples', { label: 'plates-parry' });
  await page.waitForFunction((n) => window.workbench.runs.length > n, runs);
  await settled();
  await page.click('fieldset.population:nth-of-type(2) .remove-population');
  assert.equal(await page.locator('fieldset.population').count(), 1);
  await setRays(2000000);
  for (const id of ['ov-grid', 'ov-horizon', 'ov-sun']) await page.uncheck(`#${id}`);
  await setKey('sun.elevation', 10);
  const low = await page.locator('#stage').screenshot();
  const dLow = await parhelionDistance();
  await setKey('sun.elevation', 40);
  const high = await page.locator('#stage').screenshot();
  const dHigh = await parhelionDistance();
  assert.notDeepEqual(low, high);
  // Closed form: the azimuth from the sun 2 asin(n'/2) - 60 degrees with n' = sqrt(n^2 - sin^2 h) / cos h
  // (Bravais' effective index; Tape, Atmospheric Halos, 1994), 22.1 and 27.6 degrees of arc at
  // h = 10 and 40 for n = 1.31; the brightest pixel sits just outside the sharp inner edge.
  console.log(`parhelion from the sun: ${dLow.toFixed(2)} degrees at 10, ${dHigh.toFixed(2)} at 40`);
  assert.ok(dLow > 21.0 && dLow < 24.0, `parhelion at ${dLow} degrees with the sun at 10`);
  assert.ok(dHigh > 26.5 && dHigh < 30.0, `parhelion at ${dHigh} degrees with the sun at 40`);
  for (const id of ['ov-grid', 'ov-horizon', 'ov-sun']) await page.check(`#${id}`);
});

test('a population is added and the census table shows its paths', async () => {
  const runs = await page.evaluate(() => window.workbench.runs.length);
  await page.click('#add-population');
  assert.equal(await page.locator('fieldset.population').count(), 2);
  await page.waitForFunction((n) => {
    const w = window.workbench;
    return w.runs.length > n && w.finalRun === w.runs.at(-1) && w.censusRun === w.runs.at(-1);
  }, runs, { timeout: 30000 });
  const rows = await page.locator('#census tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())));
  assert.ok(rows.length >= 10, `${rows.length} census rows`);
  for (const r of rows) {
    // Faces in order, and with two populations the populations the ray's crystals came from.
    assert.match(r[1], /^(\d+(-\d+)*|longer|unrecorded)( \(.+\))?$/);
    assert.match(r[3], /^\d+\.\d\d %$/);
  }
  const paths = rows.map((r) => r[1]);
  const wedge = paths.find((p) => /^3-5 \(.+\)$/.test(p));
  assert.ok(wedge, `the 60-degree wedge, named by its population, among ${paths.join(' ')}`);
  // The new population's crystals (random prisms by default) make the 22-degree ring: one of its
  // rows shows only that path's light.
  const before = await page.locator('#halo').getAttribute('src');
  await page.click(`#census tr[data-path="${wedge}"]`);
  await page.waitForFunction((b) => {
    const img = document.getElementById('halo');
    return img.src !== b && img.src.includes('paths=1') && img.src.includes('only=3-5') && img.complete;
  }, before, { timeout: 10000 });
  await page.click(`#census tr[data-path="${wedge}"]`);
  // The removal takes the scene back to one population.
  await page.click('fieldset.population:nth-of-type(2) .remove-population');
  assert.equal(await page.locator('fieldset.population').count(), 1);
});

// Waits until the latest run has ended and its last image and census are shown.
async function settled() {
  await page.waitForTimeout(100);  // a launch just asked for has posted by now
  await page.waitForFunction(() => {
    const w = window.workbench;
    return w.finalRun === w.runs.at(-1) && w.censusRun === w.runs.at(-1);
  }, null, { timeout: 30000 });
}

test('exposure and projection change the image without a new run', async () => {
  await settled();
  const runs = await page.evaluate(() => window.workbench.runs.length);
  await page.evaluate(() => {
    const e = document.getElementById('exposure');
    e.value = 1;
    e.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => document.getElementById('halo').src.includes('exposure=2&'));
  await page.selectOption('#projection', 'stereographic');
  await page.waitForFunction(() => {
    const img = document.getElementById('halo');
    return img.src.includes('projection=stereographic') && img.complete;
  });
  assert.equal(await page.evaluate(() => window.workbench.runs.length), runs);
  await page.selectOption('#projection', 'equidistant');
});

test('a photo goes behind the image: moved, scaled and turned by the pointer, faded by its slider', async () => {
  const photoPath = path.join(profile, 'photo.png');
  fs.writeFileSync(photoPath, await page.locator('#stage').screenshot());
  await page.setInputFiles('#photo-file', photoPath);
  await page.waitForFunction(() => document.getElementById('stage').classList.contains('has-photo'));
  const transform = () => page.evaluate(() => document.getElementById('photo').style.transform);
  const box = await page.locator('#stage').boundingBox();
  const t0 = await transform();
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x + 160, box.y + 130, { steps: 4 });
  await page.mouse.up();
  const moved = await transform();
  assert.notEqual(moved, t0);
  assert.match(moved, /translate\([-\d.]+px, [-\d.]+px\) rotate\(0rad\)/);
  await page.mouse.move(box.x + 300, box.y + 300);
  await page.mouse.wheel(0, -200);
  await page.waitForFunction((m) => document.getElementById('photo').style.transform !== m, moved);
  const scaled = await transform();
  assert.ok(Number(scaled.match(/scale\(([\d.]+)\)/)[1]) > Number(moved.match(/scale\(([\d.]+)\)/)[1]));
  await page.keyboard.down('Shift');
  await page.mouse.move(box.x + box.width - 50, box.y + 80);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 50, box.y + 200, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  assert.doesNotMatch(await transform(), /rotate\(0rad\)/);
  await page.evaluate(() => {
    const o = document.getElementById('photo-opacity');
    o.value = 0.25;
    o.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.evaluate(() => document.getElementById('photo').style.opacity), '0.25');
});

test('first image of a 10^6-ray run after a slider release (measured, not a pass mark)', async () => {
  await setRays(1000000);
  const times = [];
  for (const h of [12, 18, 24, 30, 36]) {
    await setKey('sun.elevation', h);
    times.push(await page.evaluate(() => window.workbench.firstImageMs));
  }
  times.sort((a, b) => a - b);
  console.log(`first image after the release (10^6 rays): median ${times[2].toFixed(0)} ms, ` +
              `range ${times[0].toFixed(0)}-${times[4].toFixed(0)} ms`);
  assert.ok(times.every((t) => t > 0));
  if (process.env.ICEHALO_SCREENSHOT) await page.screenshot({ path: process.env.ICEHALO_SCREENSHOT });
});
