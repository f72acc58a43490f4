// The workbench page: the scene editor starts a run as its values change (debounced), the image
// refines as the server's events say new rays are in, the view (exposure, projection, field) and
// the census's choice of paths are developed from the same run without tracing again.
import { ApiError, follow, getJson, runUrl, startRun } from './api.js';
import { Census } from './census.js';
import { SceneEditor } from './editor.js';
import { Photo } from './photo.js';
import { drawOverlays, fromSky, projector } from './view.js';

const $ = (id) => document.getElementById(id);
const DEBOUNCE_MS = 120;

// What the page's tests read: the runs started, and the time from a slider's release to the
// first image of the run it started.
const bench = { runs: [], releasedAt: null, releaseRun: null, firstImageMs: null, images: 0, finalRun: null, status: null };
window.workbench = bench;

const state = {
  run: null,           // id of the current run
  sunElevation: 20,
  events: null,
  loading: false,      // an image request is in flight
  pending: false,      // another one is wanted when it ends
  lastCensus: 0,
  paths: [],
  serial: 0,
  endedRun: null,      // the run whose end the events reported
};

function view() {
  const stage = $('stage');
  const dpr = Math.min(window.devicePixelRatio || 1, 2);
  const width = Math.max(16, Math.min(1600, Math.round(stage.clientWidth * dpr)));
  const height = Math.max(16, Math.min(1200, Math.round(stage.clientHeight * dpr)));
  return {
    width, height,
    projection: $('projection').value,
    field: Number($('field').value),
    exposure: Number((2 ** Number($('exposure').value)).toFixed(4)),
    elevation: state.sunElevation,
  };
}

function setStatus(text) {
  $('status').textContent = text;
}

function describe(s) {
  const m = (x) => (x >= 1e6 ? `${(x / 1e6).toFixed(2)} M` : x >= 1e3 ? `${(x / 1e3).toFixed(1)} k` : String(x));
  return `${s.id} ${s.state} · ${m(s.rays)} of ${m(s.raysTotal)} rays · ${m(Math.round(s.raysPerSecond))} rays/s`;
}

function imageParams() {
  const v = view();
  const p = { width: v.width, height: v.height, projection: v.projection, field: v.field, exposure: v.exposure };
  if (state.paths.length) {
    p.paths = 1;
    p.only = state.paths.join(',');
  }
  return p;
}

// Fetches the image of the rays so far; one request at a time, the latest wish kept.
function refreshImage() {
  if (!state.run) return;
  if (state.loading) {
    state.pending = true;
    return;
  }
  state.loading = true;
  const id = state.run;
  const final = state.endedRun === id;
  const img = new Image();
  img.onload = img.onerror = () => {
    state.loading = false;
    if (img.naturalWidth && id === state.run) {
      $('halo').src = img.src;
      bench.images++;
      if (final) bench.finalRun = id;
      if (bench.releaseRun === id && bench.firstImageMs === null) bench.firstImageMs = performance.now() - bench.releasedAt;
    }
    if (state.pending) {
      state.pending = false;
      refreshImage();
    }
  };
  // A new URL for each image: the browser keeps images by URL.
  img.src = runUrl(id, 'image.png', { ...imageParams(), n: ++state.serial });
  updateDownloads();
}

async function refreshCensus(force) {
  const now = performance.now();
  if (!state.run || (!force && state.lastCensus && now - state.lastCensus < 700)) return;
  state.lastCensus = now;
  const id = state.run;
  try {
    const census = await getJson(runUrl(id, 'paths.json', { limit: 40 }));
    if (id === state.run) {
      census_.show(census);
      if (force) bench.censusRun = id;
    }
  } catch (e) {
    console.warn('census:', e);
    census_.clear();
  }
}

function redrawOverlays() {
  const canvas = $('overlay');
  const v = view();
  canvas.width = v.width;
  canvas.height = v.height;
  drawOverlays(canvas.getContext('2d'), v, state.sunElevation,
               { grid: $('ov-grid').checked, horizon: $('ov-horizon').checked, sun: $('ov-sun').checked });
}

function updateDownloads() {
  if (!state.run) return;
  const p = imageParams();
  // The downloaded picture carries the overlays shown on the page.
  const marks = ['grid', 'horizon', 'sun'].filter((m) => $(`ov-${m}`).checked).join(',');
  $('dl-png').href = runUrl(state.run, 'image.png', { ...p, overlay: marks });
  $('dl-fits').href = runUrl(state.run, 'stokes.fits', { width: p.width, height: p.height, projection: p.projection, field: p.field });
  $('dl-scene').href = runUrl(state.run, 'scene.toml');
}

// A slider moving starts a run when it has rested for DEBOUNCE_MS; a release (or any other
// change) starts one at once.
let timer = null;
function sceneChanged(how) {
  clearTimeout(timer);
  if (how.released) {
    bench.releasedAt = performance.now();
    launch(true);
  } else {
    timer = setTimeout(() => launch(false), DEBOUNCE_MS);
  }
}

// One POST at a time, so that the server sees the runs in the page's order (each new run of this
// client stops the one before); a change during a POST is launched when it returns.
let posting = false, again = null;
async function launch(afterRelease) {
  if (posting) {
    again = { afterRelease: afterRelease || (again?.afterRelease ?? false) };
    return;
  }
  posting = true;
  try {
    await post(afterRelease);
  } finally {
    posting = false;
    if (again) {
      const next = again;
      again = null;
      launch(next.afterRelease);
    }
  }
}

async function post(afterRelease) {
  const scene = editor.scene();
  scene.image = { paths: true, polarisation: 'carried' };  // the census's images by path, the FITS cube
  editor.relabel();
  try {
    const { id } = await startRun(scene);
    if (state.events) state.events.close();
    state.run = id;
    state.sunElevation = scene.sun?.elevation ?? state.sunElevation;
    bench.runs.push(id);
    if (afterRelease) {
      bench.releaseRun = id;
      bench.firstImageMs = null;
    }
    redrawOverlays();
    state.events = follow(
      id,
      (s) => {
        setStatus(describe(s));
        bench.status = s;
        if (s.image && s.rays > 0) refreshImage();  // the first image shows rays
        refreshCensus(false);
      },
      (s) => {
        setStatus(describe(s));
        bench.status = s;
        state.endedRun = id;
        refreshImage();
        refreshCensus(true);
      },
    );
  } catch (e) {
    setStatus(e instanceof ApiError ? `${e.status}: ${e.message}` : String(e));
  }
}

const census_ = new Census(document.querySelector('#census tbody'), (paths) => {
  state.paths = paths;
  refreshImage();
});

const photo = new Photo($('stage'), $('photo'), () => {
  const v = view();
  const q = projector(v)(fromSky(state.sunElevation, 0));
  const k = $('stage').clientWidth / v.width;
  return q ? [q[0] * k, q[1] * k] : [v.width / 2, v.height / 2];
});
photo.setOpacity($('photo-opacity').value);

let editor;

async function start() {
  const keys = await getJson('/api/scene-keys');
  editor = new SceneEditor(keys, $('scene-fields'), $('populations'), sceneChanged);
  $('add-population').addEventListener('click', () => {
    editor.addPopulation();
    sceneChanged({ released: true });
  });
  for (const id of ['exposure', 'projection', 'field']) $(id).addEventListener('input', () => {
    redrawOverlays();
    refreshImage();
  });
  for (const id of ['ov-grid', 'ov-horizon', 'ov-sun']) $(id).addEventListener('change', () => {
    redrawOverlays();
    updateDownloads();
  });
  $('photo-opacity').addEventListener('input', (e) => photo.setOpacity(e.target.value));
  $('photo-file').addEventListener('change', (e) => e.target.files[0] && photo.load(e.target.files[0]));
  window.addEventListener('resize', () => {
    redrawOverlays();
    refreshImage();
  });

  const examples = await getJson('/api/examples');
  const menu = $('examples');
  for (const ex of examples) menu.append(new Option(ex.name, ex.url));
  menu.addEventListener('change', async () => {
    if (!menu.value) return;
    editor.setScene(await getJson(menu.value));
    sceneChanged({ released: true });
  });
  const first = examples.find((e) => e.name === 'plates-parry') ?? examples[0];
  if (first) {
    menu.value = first.url;
    editor.setScene(await getJson(first.url));
  } else {
    editor.addPopulation();
  }
  redrawOverlays();
  launch(false);
}

start().catch((e) => setStatus(String(e)));
