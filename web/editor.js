// The scene editor, generated from the scene keys the server reads (GET /api/scene-keys): a row
// per key of the scene's tables, a fieldset per population (added and removed), sliders for the
// numbers. It reports every change: `live` while a slider moves, `released` when it is let go.

export function getPath(obj, path) {
  return path.split('.').reduce((o, k) => (o && typeof o === 'object' ? o[k] : undefined), obj);
}

export function setPath(obj, path, value) {
  const keys = path.split('.');
  let o = obj;
  for (const k of keys.slice(0, -1)) o = o[k] ??= {};
  o[keys[keys.length - 1]] = value;
}

const id = (path) => `f-${path.replace(/[^a-z0-9]+/gi, '-')}`;

// One key's row: a label, its control(s), and a getter and setter of its value.
function fieldRow(key, path, onChange) {
  const row = document.createElement('div');
  row.className = 'field';
  const label = document.createElement('label');
  label.textContent = key.label || key.key;
  label.htmlFor = id(path);
  row.append(label);
  let get, set;
  if (key.type === 'number' || key.type === 'integer') {
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.id = id(path);
    slider.dataset.key = path;
    const box = document.createElement('input');
    box.type = 'number';
    box.step = key.step ?? (key.type === 'integer' ? 1 : 'any');
    if (key.min !== undefined) box.min = key.min;
    if (key.max !== undefined) box.max = key.max;
    // Logarithmic sliders for quantities that span decades (ratio, rays).
    const log = key.log && key.min > 0;
    slider.min = log ? Math.log10(key.min) : key.min;
    slider.max = log ? Math.log10(key.max) : key.max;
    slider.step = log ? 0.001 : key.step ?? (key.type === 'integer' ? 1 : 0.01);
    const toSlider = (v) => (log ? Math.log10(v) : v);
    const fromSlider = (s) => {
      const v = log ? 10 ** s : Number(s);
      if (key.type === 'integer') return Math.round(v);
      return log ? Number(v.toPrecision(3)) : v;
    };
    get = () => (key.type === 'integer' ? Math.round(Number(box.value)) : Number(box.value));
    set = (v) => {
      box.value = v;
      slider.value = toSlider(v);
    };
    slider.addEventListener('input', () => {
      box.value = fromSlider(slider.value);
      onChange({ live: true, key: path });
    });
    slider.addEventListener('change', () => onChange({ released: true, key: path }));
    box.addEventListener('change', () => {
      slider.value = toSlider(Number(box.value));
      onChange({ released: true, key: path });
    });
    row.append(slider, box);
  } else if (key.type === 'choice') {
    row.classList.add('wide');
    const select = document.createElement('select');
    select.id = id(path);
    select.dataset.key = path;
    for (const c of key.choices) select.append(new Option(c, c));
    get = () => select.value;
    set = (v) => (select.value = v);
    select.addEventListener('change', () => onChange({ released: true, key: path }));
    row.append(select);
  } else {
    row.classList.add('wide');
    const input = document.createElement('input');
    input.type = 'text';
    input.id = id(path);
    input.dataset.key = path;
    get = () => input.value;
    set = (v) => (input.value = v ?? '');
    input.addEventListener('change', () => onChange({ released: true, key: path }));
    row.append(input);
  }
  set(key.default);
  return { row, get, set, key };
}

export class SceneEditor {
  constructor(keys, sceneFields, populationsBox, onChange) {
    this.keys = keys;
    this.box = populationsBox;
    this.onChange = onChange;
    this.fields = keys.fields.map((k) => {
      const f = fieldRow(k, k.key, onChange);
      sceneFields.append(f.row);
      return f;
    });
    this.populations = [];
  }

  addPopulation(values = {}) {
    const set = document.createElement('fieldset');
    set.className = 'population';
    const legend = document.createElement('legend');
    set.append(legend);
    const n = (this.serial = (this.serial ?? 0) + 1);
    const fields = this.keys.population.map((k) => {
      const f = fieldRow(k, `population.${n}.${k.key}`, this.onChange);
      set.append(f.row);
      const v = getPath(values, k.key);
      if (v !== undefined) f.set(v);
      return f;
    });
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.className = 'remove-population';
    const entry = { set, fields, legend };
    remove.addEventListener('click', () => {
      if (this.populations.length <= 1) return;
      this.populations.splice(this.populations.indexOf(entry), 1);
      set.remove();
      this.relabel();
      this.onChange({ released: true, key: 'population' });
    });
    set.append(remove);
    this.box.append(set);
    this.populations.push(entry);
    this.relabel();
    return entry;
  }

  relabel() {
    this.populations.forEach((p, i) => {
      const name = p.fields.find((f) => f.key.key === 'name')?.get();
      p.legend.textContent = `Population ${i + 1}${name ? `: ${name}` : ''}`;
    });
  }

  // Fills the editor from a scene (an example); keys it does not show are kept as they are.
  setScene(scene) {
    this.extra = structuredClone(scene);
    for (const f of this.fields) {
      const v = getPath(scene, f.key.key);
      f.set(v ?? f.key.default);
    }
    for (const p of this.populations) p.set.remove();
    this.populations = [];
    for (const p of scene.population ?? [{}]) this.addPopulation(p);
  }

  scene() {
    const s = structuredClone(this.extra ?? {});
    for (const f of this.fields) {
      const v = f.get();
      if (f.key.type === 'string' && v === '') continue;
      setPath(s, f.key.key, v);
    }
    const old = s.population ?? [];
    s.population = this.populations.map((p, i) => {
      const out = structuredClone(old[i] ?? {});
      for (const f of p.fields) {
        const v = f.get();
        if (f.key.type === 'string' && v === '') continue;
        setPath(out, f.key.key, v);
      }
      return out;
    });
    return s;
  }
}
