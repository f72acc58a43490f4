// The path census as a table: a row per ray path (faces in order, folded by the crystal's
// symmetry), its share of the rays; ticking rows shows only those paths' light, each in the colour
// the server gives its rank.

export const PALETTE = ['#ff5940', '#4d99ff', '#59ff66', '#ffd933', '#e566ff', '#33fff2', '#ff991a', '#b3b3b3'];

export class Census {
  constructor(tbody, onSelect) {
    this.tbody = tbody;
    this.onSelect = onSelect;
    this.selected = new Set();
  }

  clear() {
    this.tbody.replaceChildren();
  }

  show(census, limit = 24) {
    const rows = census.paths.slice(0, limit).map((p, rank) => {
      const tr = document.createElement('tr');
      tr.dataset.path = p.path;
      const on = this.selected.has(p.path);
      tr.classList.toggle('on', on);
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = on;
      box.disabled = !p.imaged;
      box.setAttribute('aria-label', `show path ${p.path}`);
      const cells = [box, `${p.path}`, String(p.faces), `${(100 * p.share).toFixed(2)} %`];
      cells.forEach((c, i) => {
        const td = document.createElement('td');
        if (i === 1) {
          const sw = document.createElement('span');
          sw.className = 'swatch';
          sw.style.background = PALETTE[Math.min(rank, PALETTE.length - 1)];
          td.append(sw, ' ');
        }
        td.append(c);
        tr.append(td);
      });
      tr.addEventListener('click', (e) => {
        if (!p.imaged) return;
        if (this.selected.has(p.path)) this.selected.delete(p.path);
        else this.selected.add(p.path);
        if (e.target !== box) box.checked = this.selected.has(p.path);
        tr.classList.toggle('on', this.selected.has(p.path));
        this.onSelect([...this.selected]);
      });
      return tr;
    });
    this.tbody.replaceChildren(...rows);
  }
}
