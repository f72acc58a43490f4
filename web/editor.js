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
  } else if (key.type === 'numbers') {
    row.classList.add('wide');
    const box = document.createElement('span');
    box.className = 'numbers';
    const inputs = Array.from({ length: key.count }, (_, i) => {
      const n = document.createElement('input');
      n.type = 'number';
      n.step = key.step ?? 'any';
      if (key.min !== undefined) n.min = key.min;
      if (key.max !== undefined) n.max = key.max;
      n.dataset.key = `${path}.${i}`;
      n.addEventListener('change', () => onChange({ released: true, key: path }));
      box.append(n);
      return n;
    });
    inputs[0].id = id(path);
    get = () => inputs.map((n) => Number(n.value));
    set = (v) => inputs.forEach((n, i) => (n.value = Array.isArray(v) ? v[i] ?? '' : v));
    row.append(box);
  } else if (key.type === 'variable') {
    // A law and its two numbers: fixed value; uniform min, max; gauss mean, sd; laplace mean, scale.
    row.classList.add('wide');
    const box = document.createElement('span');
    box.className = 'numbers';
    const law = document.createElement('select');
    law.id = id(path);
    law.dataset.key = path;
    for (const l of key.laws) law.append(new Option(l, l));
    const a = document.createElement('input'), b = document.createElement('input');
    for (const n of [a, b]) {
      n.type = 'number';
      n.step = 'any';
      n.addEventListener('change', () => onChange({ released: true, key: path }));
    }
    const names = { fixed: ['value'], uniform: ['min', 'max'], gauss: ['mean', 'sd'], laplace: ['mean', 'scale'], sphere: [] };
    const shape = () => {
      const n = names[law.value];
      a.style.display = n.length > 0 ? '' : 'none';
      b.style.display = n.length > 1 ? '' : 'none';
      a.title = n[0] ?? '';
      b.title = n[1] ?? '';
    };
    law.addEventListener('change', () => {
      shape();
      onChange({ released: true, key: path });
    });
    get = () => {
      const n = names[law.value];
      const v = { law: law.value };
      if (n[0]) v[n[0]] = Number(a.value);
      if (n[1]) v[n[1]] = Number(b.value);
      return v;
    };
    set = (v) => {
      const t = typeof v === 'number' ? { law: 'fixed', value: v } : v ?? { law: 'uniform', min: 0, max: 360 };
      law.value = t.law;
      const n = names[t.law] ?? [];
      a.value = n[0] ? t[n[0]] ?? 0 : '';
      b.value = n[1] ? t[n[1]] ?? 1 : '';
      shape();
    };
    box.append(law, a, b);
    row.append(box);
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
    // A parameter file's class (preset = "class") keeps its own keys: only its name and weight here.
    const classPreset = values.preset === 'class';
    const keys = classPreset ? this.keys.population.filter((k) => k.key === 'name' || k.key === 'weight') : this.keys.population;
    const entry = { set, legend, values: structuredClone(values), classPreset };
    const changed = (how) => {
      this.showConditions(entry);
      this.onChange(how);
    };
    entry.fields = keys.map((k) => {
      const f = fieldRow(k, `population.${n}.${k.key}`, changed);
      set.append(f.row);
      let v = getPath(values, k.key);
      // No preset but laws given: the preset menu's "laws".
      if (v === undefined && k.none && this.keys.population.some((o) => o.when && getPath(values, o.key) !== undefined)) v = k.none;
      if (v !== undefined) f.set(v);
      return f;
    });
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.className = 'remove-population';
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
    this.showConditions(entry);
    this.relabel();
    return entry;
  }

  // Whether a key applies given the population's other values ("when" and "unless" conditions).
  static applies(entry, key) {
    const value = (k) => entry.fields.find((f) => f.key.key === k)?.get();
    for (const [k, v] of Object.entries(key.when ?? {})) if (value(k) !== v) return false;
    for (const [k, v] of Object.entries(key.unless ?? {})) if (value(k) === v) return false;
    return true;
  }

  showConditions(entry) {
    for (const f of entry.fields) f.row.style.display = SceneEditor.applies(entry, f.key) ? '' : 'none';
  }

  relabel() {
    this.populations.forEach((p, i) => {
      const name = p.fields.find((f) => f.key.key === 'name')?.get();
      const cls = p.classPreset ? ` (class ${p.values.class ?? ''})` : '';
      p.legend.textContent = `Population ${i + 1}${name ? `: ${name}` : ''}${cls}`;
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
    s.population = this.populations.map((p) => {
      const out = structuredClone(p.values);
      for (const f of p.fields) {
        const v = f.get();
        const applies = SceneEditor.applies(p, f.key);
        if (!applies || (f.key.type === 'string' && v === '') || (f.key.none !== undefined && v === f.key.none)) {
          deletePath(out, f.key.key);
          continue;
        }
        setPath(out, f.key.key, v);
      }
      return out;
    });
    return s;
  }
}

function deletePath(obj, path) {
  const keys = path.split('.');
  const parent = getPath(obj, keys.slice(0, -1).join('.')) ?? (keys.length === 1 ? obj : undefined);
  if (parent && typeof parent === 'object') delete parent[keys[keys.length - 1]];
}
