'use strict';
// Deterministic sample data of one dismantling yard: vehicles, parts, queued labels,
// templates, notifications and login accounts, all made from one seed.
const crypto = require('crypto');

function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
    money: (lo, hi) => Math.round((lo + next() * (hi - lo)) * 100) / 100,
  };
}

const MAKES = {
  Renault: { Clio: ['1.5 dCi Dynamique', '1.2 16V Expression', '0.9 TCe Limited'], 'Mégane': ['1.5 dCi GT Line', '1.6 16V Privilège'], Kangoo: ['1.5 dCi Confort'], Captur: ['0.9 TCe Exclusive'] },
  Peugeot: { '206': ['1.4 HDi XT', '1.1 Trendy'], '208': ['1.6 BlueHDi Active', '1.2 PureTech Allure'], '308': ['1.6 HDi Sport', '1.5 BlueHDi GT Line'], '3008': ['1.6 BlueHDi Allure'], Partner: ['1.6 HDi Tepee'] },
  'Citroën': { C3: ['1.4 HDi SX', '1.2 PureTech Feel'], C4: ['1.6 HDi Exclusive'], Berlingo: ['1.6 BlueHDi Multispace'] },
  Volkswagen: { Golf: ['1.6 TDI Confortline', '2.0 TDI Highline', '1.4 TSI Trendline'], Polo: ['1.2 TDI Trendline', '1.0 TSI Comfortline'], Passat: ['2.0 TDI Variant'] },
  Seat: { Ibiza: ['1.4 TDI Reference', '1.2 TSI Style'], Leon: ['1.6 TDI FR', '2.0 TDI Xcellence'] },
  Opel: { Corsa: ['1.3 CDTI Enjoy', '1.2 Edition'], Astra: ['1.7 CDTI Cosmo', '1.6 Enjoy'] },
  Fiat: { Punto: ['1.3 Multijet Lounge'], '500': ['1.2 Lounge', '0.9 TwinAir Pop'] },
  BMW: { 'Série 1': ['118d', '116i'], 'Série 3': ['320d Touring', '318d'] },
  'Mercedes-Benz': { 'Classe A': ['A 180 CDI', 'A 200 d'], 'Classe C': ['C 220 CDI Avantgarde'] },
  Toyota: { Yaris: ['1.4 D-4D Sol', '1.5 Hybrid Comfort'], Corolla: ['1.8 Hybrid Exclusive'] },
  Ford: { Fiesta: ['1.4 TDCi Trend', '1.0 EcoBoost Titanium'], Focus: ['1.6 TDCi Titanium'] },
};
const FUELS = ['Gasóleo', 'Gasóleo', 'Gasolina', 'Gasolina', 'Híbrido', 'GPL', 'Elétrico'];
const COLOURS = ['Branco', 'Preto', 'Cinzento', 'Prata', 'Azul', 'Vermelho', 'Verde', 'Bege'];
const PART_NAMES = [
  'Farol dianteiro esquerdo', 'Farol dianteiro direito', 'Farolim traseiro esquerdo', 'Farolim traseiro direito',
  'Motor de arranque', 'Alternador', 'Compressor de ar condicionado', 'Caixa de velocidades', 'Motor completo',
  'Porta frente esquerda', 'Porta frente direita', 'Porta trás esquerda', 'Espelho retrovisor esquerdo',
  'Espelho retrovisor direito', 'Para-choques frente', 'Para-choques traseiro', 'Radiador de água',
  'Bomba injetora', 'Turbocompressor', 'Jante de liga leve', 'Capot', 'Guarda-lamas frente esquerdo',
  'Elevador de vidro frente direito', 'Motor limpa para-brisas', 'Quadrante', 'Centralina do motor',
  'Amortecedor frente esquerdo', 'Pinça de travão frente direita', 'Volante', 'Airbag do condutor',
  'Banco frente direito', 'Tablier', 'Tampa da mala', 'Injetor', 'Bomba de água', 'Kit de embraiagem',
  'Catalisador', 'Intercooler', 'Sensor ABS', 'Cremalheira de direção', 'Auto-rádio', 'Fechadura da porta',
];
const CATEGORIES = ['Motor', 'Carroçaria', 'Iluminação', 'Transmissão', 'Suspensão', 'Travagem', 'Interior', 'Eletricidade', 'Climatização'];
const CONDITIONS = [[1, 'Usado'], [2, 'Recondicionado'], [3, 'Novo']];
const STATES = [[1, 'Bom estado'], [2, 'Com marcas de uso'], [3, 'Com danos']];
const INV = [[1, 'Por inventariar'], [2, 'Em inventário'], [3, 'Inventariado']];
const DEP = [[1, 'Por despoluir'], [2, 'Em despoluição'], [3, 'Despoluído']];
const DIS = [[1, 'Por desmantelar'], [2, 'Em desmantelamento'], [3, 'Desmantelado']];
const FIRST = ['João', 'Maria', 'José', 'Ana', 'António', 'Catarina', 'Manuel', 'Inês', 'Francisco', 'Rita', 'Pedro', 'Sofia', 'Rui', 'Beatriz', 'Carlos', 'Marta'];
const LAST = ['Silva', 'Santos', 'Ferreira', 'Pereira', 'Oliveira', 'Costa', 'Rodrigues', 'Martins', 'Jesus', 'Sousa', 'Fernandes', 'Gonçalves', 'Gomes', 'Lopes', 'Marques', 'Almeida'];
const PROVENANCES = ['Particular', 'Seguradora', 'Oficina', 'Leilão', 'Concessionário'];
const DAMAGE_LOCATIONS = ['Frente', 'Traseira', 'Lateral esquerda', 'Lateral direita', 'Topo'];
const DAMAGE_TYPES = ['Risco', 'Amolgadela', 'Partido', 'Falta peça', 'Desgaste'];
const ENGINE_MAKERS = ['Renault', 'PSA', 'VAG', 'Fiat', 'BMW', 'Toyota', 'Ford'];

const BASE_TIME = Date.UTC(2025, 0, 6, 8, 0, 0);
const iso = (ms) => new Date(ms).toISOString();
const pad = (n, w) => String(n).padStart(w, '0');
const LETTERS = 'ABCDEFGHIJLMNOPRSTUVXZ';

function plateFor(r, year) {
  const L = () => r.pick(LETTERS) + r.pick(LETTERS);
  const N = () => pad(r.int(0, 99), 2);
  if (year >= 2020) return `${L()}-${N()}-${L()}`;
  if (year >= 2005) return `${N()}-${L()}-${N()}`;
  return `${N()}-${N()}-${L()}`;
}

function vinFor(r) {
  const chars = 'ABCDEFGHJKLMNPRSTUVWXYZ0123456789';
  let v = r.pick(['VF1', 'VF3', 'VF7', 'WVW', 'VSS', 'W0L', 'ZFA', 'WBA', 'WDD', 'JTD', 'WF0']);
  while (v.length < 17) v += r.pick(chars);
  return v;
}

// A Portuguese tax number with a valid check digit.
function nifFor(r) {
  const digits = [r.pick([1, 2, 2, 2, 3])];
  for (let i = 0; i < 7; i++) digits.push(r.int(0, 9));
  const sum = digits.reduce((acc, d, i) => acc + d * (9 - i), 0);
  const check = 11 - (sum % 11);
  digits.push(check >= 10 ? 0 : check);
  return digits.join('');
}

function ascii(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

function makeVehicles(r, count, origin) {
  const vehicles = [];
  const makes = Object.keys(MAKES);
  for (let i = 0; i < count; i++) {
    const vid = 5001 + i;
    const mk = r.pick(makes);
    const md = r.pick(Object.keys(MAKES[mk]));
    const vr = r.pick(MAKES[mk][md]);
    const yr = r.int(1998, 2023);
    const fl = r.pick(FUELS);
    const [inv, invLbl] = r.pick(INV);
    const [dep, depLbl] = r.pick(DEP);
    const [dis, disLbl] = r.pick(DIS);
    const park = `Parque ${r.pick(['A', 'B', 'C', 'D'])}`;
    const shelf = `Fila ${r.int(1, 20)}`;
    const first = r.pick(FIRST), last = r.pick(LAST);
    const arrival = BASE_TIME - r.int(10, 700) * 86400000;
    const imgs = [];
    const photoCount = r.int(0, 4);
    for (let p = 1; p <= photoCount; p++) imgs.push(`${origin}/photos/veh/${vid}_${p}.png`);
    const cc = Math.round(parseFloat(vr) * 1000) || r.int(1000, 2000);
    vehicles.push({
      vid,
      uid: crypto.createHash('md5').update(`veh-${vid}`).digest('hex'),
      tag: `V${pad(vid, 6)}`,
      plate: plateFor(r, yr),
      vin: vinFor(r),
      mk, md, vr, fl, yr,
      kms: String(r.int(20, 380) * 1000),
      col: r.pick(COLOURS),
      mot: vr,
      eng: `${cc} cc`,
      ec: `${r.pick(['K9K', 'DV6', 'CAYC', 'BKC', 'EP6', 'N47', 'OM651', '1ND', 'F9Q'])}${r.int(100, 999)}`,
      drs: r.pick([3, 5, 5, 5, 4]),
      cyl: r.pick([3, 4, 4, 4, 6]),
      inv, inv_lbl: invLbl, dep, dep_lbl: depLbl, dis, dis_lbl: disLbl,
      park, shelf,
      loc: `Armazém 1 / ${park} / ${shelf}`,
      cat: r.pick(['Ligeiro de passageiros', 'Ligeiro de mercadorias', 'Todo-o-terreno']),
      cert: `CD-${yr}-${pad(r.int(1, 99999), 5)}`,
      arr_at: iso(arrival).slice(0, 10),
      ps_at: iso(arrival + 2 * 86400000).slice(0, 10),
      pe_at: dis === 3 ? iso(arrival + 20 * 86400000).slice(0, 10) : null,
      neut_at: dep >= 2 ? iso(arrival + 3 * 86400000).slice(0, 10) : null,
      dec_at: dep === 3 ? iso(arrival + 5 * 86400000).slice(0, 10) : null,
      img: imgs[0] || '',
      imgs: JSON.stringify(imgs),
      vids: JSON.stringify(r.chance(0.1) ? [`${origin}/videos/veh/${vid}.mp4`] : []),
      parts_count: 0,
      del: 0,
      c_at: iso(arrival),
      u_at: iso(BASE_TIME + i * 97000),
      vtype: r.pick(['Ligeiro', 'Comercial', 'SUV']),
      proc_type: r.pick([1, 2, 3]),
      prov: r.pick(PROVENANCES),
      gross_w: String(r.int(1500, 2600)),
      tare: String(r.int(950, 1700)),
      int_ref: `INT-${pad(vid, 6)}`,
      ext_ref: r.chance(0.5) ? `SEG-${r.int(100000, 999999)}` : null,
      exp_val: r.chance(0.3) ? String(r.money(50, 900)) : null,
      body_w: r.int(0, 1),
      steer: r.pick([1, 1, 1, 2, 0]),
      state_park: r.int(0, 3),
      brand: mk.toUpperCase(),
      booklet: md.toUpperCase(),
      approval: `e${r.int(1, 13)}*2007/46*${pad(r.int(1, 9999), 4)}`,
      owner_name: `${first} ${last}`,
      owner_nif: nifFor(r),
      owner_email: `${ascii(first)}.${ascii(last)}${r.int(1, 99)}@exemplo.pt`,
      owner_phone: `+351 9${r.pick([1, 2, 3, 6])}${r.int(0, 9)} ${pad(r.int(0, 999), 3)} ${pad(r.int(0, 999), 3)}`,
    });
  }
  return vehicles;
}

// Videos of a part, without drawing from the seeded sequence: every part whose sid ends in 4
// has two (both the sample MP4); one in fifty also lists a third that answers 404.
function videosFor(sid, origin) {
  if (sid % 10 !== 4) return [];
  const vids = [`${origin}/videos/stk/${sid}_1.mp4`, `${origin}/videos/stk/${sid}_2.mp4`];
  if (sid % 50 === 4) vids.push(`${origin}/videos/stk/${sid}_gone.mp4`);
  return vids;
}

function makeParts(r, count, vehicles, origin) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    const sid = 10001 + i;
    const v = vehicles.length && !r.chance(0.1) ? r.pick(vehicles) : null;
    const mkName = v ? v.mk : r.pick(Object.keys(MAKES));
    const mdName = v ? v.md : r.pick(Object.keys(MAKES[mkName]));
    const vrName = v ? v.vr : r.pick(MAKES[mkName][mdName]);
    if (v) v.parts_count += 1;
    const nm = r.pick(PART_NAMES);
    const [cnd, cnm] = r.pick(CONDITIONS);
    const [stt, snm] = r.pick(STATES);
    const p1 = r.money(15, 650);
    const mainRef = `${r.int(1000, 9999)}${r.pick(LETTERS)}${r.int(100, 999)}`;
    const refs = [mainRef];
    if (r.chance(0.5)) refs.push(`${r.int(10, 99)}.${r.int(100, 999)}.${r.int(10, 99)}`);
    const refsObj = refs.map((c, k) => ({ c, m: k === 0 ? 1 : 0, cnd: r.pick([1, 2, null]), typ: r.pick([1, 2, 3]) }));
    const location = `Armazém ${r.int(1, 3)} / Corredor ${r.pick(['A', 'B', 'C', 'D', 'E'])} / Prateleira ${r.int(1, 40)}`;
    const qty = r.chance(0.85) ? 1 : r.int(2, 6);
    const units = [];
    for (let u = 0; u < Math.min(qty, 3); u++) units.push({ qty: 1, location: u === 0 ? location : `Armazém 2 / Reserva ${r.int(1, 9)}` });
    const imgs = [];
    const photoCount = r.int(0, 3);
    for (let p = 1; p <= photoCount; p++) imgs.push(`${origin}/photos/stk/${sid}_${p}.png`);
    const dmgs = r.chance(0.2)
      ? [{ location: r.pick(DAMAGE_LOCATIONS), type: r.pick(DAMAGE_TYPES), description: 'Dano visível na superfície', rating: r.int(1, 5) }]
      : [];
    const attrs = [{ label: 'Lado', value: nm.includes('esquerd') ? 'Esquerdo' : nm.includes('direit') ? 'Direito' : '' }];
    if (r.chance(0.4)) attrs.push({ label: 'Cor', value: v ? v.col : r.pick(COLOURS) });
    const avail = r.chance(0.03) ? null : r.pick([1, 1, 1, 1, 2, 3, 4]);
    const cc = v ? parseInt(v.eng, 10) : r.int(1000, 2000);
    const kw = r.int(44, 140);
    parts.push({
      sid,
      uid: crypto.createHash('md5').update(`stk-${sid}`).digest('hex'),
      tag: `P${pad(sid, 7)}`,
      nm,
      qty,
      p0: Math.round(p1 * 0.4 * 100) / 100,
      p1,
      p2: Math.round(p1 * 0.9 * 100) / 100,
      vat: r.pick([0, 1, 1]),
      cnd, cnm, stt, snm,
      inv: r.int(0, 1),
      act: r.chance(0.95) ? 1 : 0,
      mk: mkName, md: mdName, vr: vrName,
      fl: v ? v.fl : r.pick(FUELS),
      yr: v ? v.yr : r.int(1998, 2023),
      mot: vrName,
      cc,
      kw,
      cv: Math.round(kw * 1.35962 * 10) / 10,
      ec: v ? v.ec : null,
      em: r.pick(ENGINE_MAKERS),
      loc: location,
      dsc: `${nm} em ${cnm.toLowerCase()}, testado e verificado.`,
      nin: r.chance(0.3) ? 'Verificar ligações antes de enviar.' : null,
      nex: r.chance(0.2) ? 'Garantia de 3 meses.' : null,
      refs: JSON.stringify(refs),
      cat: r.pick(CATEGORIES),
      vid: v ? v.vid : null,
      wt: Math.round(r.next() * 250) / 10,
      lx: r.int(50, 1200), wx: r.int(50, 900), hx: r.int(20, 600),
      img: imgs[0] || (r.chance(0.5) ? '' : null),
      imgs: JSON.stringify(imgs),
      vids: JSON.stringify(videosFor(sid, origin)),
      dmgs: JSON.stringify(dmgs),
      attrs: JSON.stringify(attrs),
      refs_obj: JSON.stringify(refsObj),
      units: JSON.stringify(units),
      avail,
      del: 0,
      c_at: iso(BASE_TIME - r.int(1, 300) * 86400000),
      u_at: iso(BASE_TIME + 3600000 + i * 61000),
    });
  }
  return parts;
}

function fieldsForPart(p, vehicle) {
  return {
    part_name: p.nm,
    part_price: `${p.p1.toFixed(2).replace('.', ',')} €`,
    vehicle_model_name: `${p.mk} ${p.md}`,
    vehicle_year: p.yr,
    vehicle_variants_name: p.vr,
    vehicle_engine: p.ec || '',
    state: p.snm,
    condition: p.cnm,
    reference_codes: JSON.parse(p.refs),
    part_description: p.dsc,
    location: p.loc,
    quantity: p.qty,
    parts_internal_id: p.tag,
    plate: vehicle ? vehicle.plate : '',
  };
}

function absoluteLayout() {
  return {
    canvas_mode: 'absolute',
    elements: [
      { type: 'image', source: 'company_logo', x: 2, y: 2, w: 14, h: 10, fit: 'contain' },
      { type: 'text', field: 'part_name', x: 18, y: 2, w: 42, h: 8, font_size: 9, bold: true, max_lines: 2 },
      { type: 'text', field: 'vehicle_model_name', x: 2, y: 14, w: 40, h: 6, font_size: 7 },
      { type: 'text', field: 'vehicle_year', x: 44, y: 14, w: 16, h: 6, font_size: 7, align: 'right' },
      { type: 'text', field: 'reference_codes', x: 2, y: 21, w: 58, h: 5, font_size: 6, separator: ' | ', max_items: 3, hide_if_empty: true },
      { type: 'rect', x: 1, y: 27, w: 60, h: 0.4, fill: '#000000' },
      { type: 'text', field: 'location', x: 2, y: 28, w: 40, h: 5, font_size: 6, prefix: 'Loc: ' },
      { type: 'text', field: 'part_price', x: 42, y: 28, w: 18, h: 5, font_size: 8, bold: true, align: 'right', color: '#C0392B' },
      { type: 'barcode', field: 'parts_internal_id', symbology: 'CODE128', x: 6, y: 34, w: 50, h: 10 },
    ],
  };
}

function relativeLayout() {
  return {
    canvas_mode: 'relative',
    elements: [
      { type: 'rect', x: 0, y: 0, w: 1, h: 1, stroke: '#000', stroke_width: 0.3, radius: 1.5 },
      { type: 'text', field: 'part_name', x: 0.04, y: 0.04, w: 0.6, h: 0.2, font_size: 0.12, font_rel: true, bold: true },
      { type: 'barcode', field: 'parts_internal_id', symbology: 'QR', x: 0.68, y: 0.05, w: 0.28, h: 0.5 },
      { type: 'text', field: 'location', x: 0.04, y: 0.3, w: 0.6, h: 0.15, font_size: 7 },
      { type: 'text', computed: 'quantity', x: 0.04, y: 0.5, w: 0.3, h: 0.12, font_size: 7, prefix: 'Qtd: ' },
      { type: 'barcode', field: 'ean', symbology: 'EAN13', x: 0.04, y: 0.65, w: 0.6, h: 0.3 },
    ],
  };
}

function vehicleLayout() {
  return {
    canvas_mode: 'absolute',
    elements: [
      { type: 'text', field: 'plate', x: 3, y: 3, w: 94, h: 18, font_size: 28, bold: true, align: 'center' },
      { type: 'text', field: 'vehicle_model_name', x: 3, y: 24, w: 94, h: 10, font_size: 14, align: 'center' },
      { type: 'text', field: 'vin', x: 3, y: 36, w: 94, h: 8, font_size: 10, align: 'center', letter_spacing: 1 },
      { type: 'barcode', field: 'vehicle_tag', symbology: 'CODE39', x: 10, y: 48, w: 80, h: 18 },
    ],
  };
}

function makeTemplates() {
  const t = (id, name, entity, engine, w, h, dpi, layout, extra = {}) => ({
    id, name, description: extra.description || null, entity_type: entity, is_system: !!extra.system,
    width_mm: w, height_mm: h, dpi, engine, element_count: layout.elements.length,
    is_default_part: !!extra.defPart, is_default_vehicle: !!extra.defVehicle, layout_json: layout,
  });
  return [
    t('1', 'Peça - Template', 'part', 'pdf', 62, 45, 300, absoluteLayout(), { system: true, description: 'Etiqueta base de peça', defPart: true }),
    t('2', 'Viatura - Template', 'vehicle', 'pdf', 100, 70, 203, vehicleLayout(), { system: true, description: 'Etiqueta base de viatura', defVehicle: true }),
    t('3', 'Peça Zebra 100x50', 'part', 'zpl', 100, 50, 203, absoluteLayout(), { description: 'Para impressoras Zebra' }),
    t('4', 'Peça Brother 62x29', 'part', 'brother_raster', 62, 29, 300, absoluteLayout()),
    t('5', 'Peça QR relativa', 'part', 'pdf', 50, 30, 203, relativeLayout(), { description: 'Esquema relativo com QR' }),
  ];
}

// The print payload ("printer_json") of one queued label, by kind.
function printerJsonFor(kind, part, vehicle, templates, origin) {
  const fields = fieldsForPart(part, vehicle);
  const header = (tpl) => ({ id: tpl.id, name: tpl.name, width_mm: tpl.width_mm, height_mm: tpl.height_mm, dpi: tpl.dpi, engine: tpl.engine, layout_json: tpl.layout_json });
  const byId = (id) => templates.find((x) => x.id === id);
  switch (kind) {
    case 'zpl':
      return { template: header(byId('3')), company_logo_url: `${origin}/logos/company.png`, fields, entity_type: 'part' };
    case 'brother_raster':
      return { template: header(byId('4')), company_logo_url: `${origin}/logos/company.png`, fields, entity_type: 'part' };
    case 'relative':
      return { template: header(byId('5')), fields: { ...fields, ean: '5601234567895' }, entity_type: 'part' };
    case 'vehicle':
      return {
        template: header(byId('2')),
        fields: { plate: vehicle ? vehicle.plate : '', vehicle_model_name: vehicle ? `${vehicle.mk} ${vehicle.md}` : '', vin: vehicle ? vehicle.vin : '', vehicle_tag: vehicle ? vehicle.tag : '' },
        entity_type: 'vehicle',
      };
    case 'legacy_b1':
    case 'legacy_b2':
    case 'legacy_zebra': {
      const labels = { ...fields, reference_codes: JSON.parse(part.refs).join(' | ') };
      return { labels, printer_type: kind === 'legacy_zebra' ? 'zebra' : kind.slice(-2) };
    }
    case 'pdf':
    default:
      return { template: header(byId('1')), company_logo_url: `${origin}/logos/company.png`, fields, entity_type: 'part' };
  }
}

const LABEL_KINDS = ['pdf', 'zpl', 'brother_raster', 'relative', 'vehicle', 'legacy_b1', 'legacy_b2', 'legacy_zebra'];

function makeLabel(id, kind, part, vehicle, templates, origin, createdAt) {
  const printer = printerJsonFor(kind, part, vehicle, templates, origin);
  const isVehicle = kind === 'vehicle';
  return {
    id,
    uuid: crypto.createHash('md5').update(`label-${id}`).digest('hex'),
    parts_id: isVehicle ? null : part.sid,
    parts_internal_id: isVehicle ? (vehicle ? vehicle.tag : null) : part.tag,
    part_name: isVehicle ? (vehicle ? `${vehicle.mk} ${vehicle.md}` : null) : part.nm,
    column_ids: 'part_name,part_price,location,parts_internal_id',
    printer_json: JSON.stringify(printer),
    created_at: createdAt,
    entity_type: isVehicle ? 'vehicle' : 'part',
    template_id: printer.template ? printer.template.id : null,
    plate: vehicle ? vehicle.plate : null,
    kind,
  };
}

function makeNotifications(r, origin) {
  const titles = [
    ['Sincronização concluída', 'O inventário foi atualizado com sucesso.', 'sync'],
    ['Nova encomenda', 'Foi recebida uma encomenda de 2 peças.', 'order'],
    ['Etiquetas pendentes', 'Existem etiquetas por imprimir na fila.', 'print'],
    ['Viatura registada', 'Uma nova viatura deu entrada no parque.', 'vehicle'],
    ['Atualização disponível', 'Está disponível uma nova versão da aplicação.', 'update'],
  ];
  const out = [];
  for (let i = 0; i < 8; i++) {
    const [title, message, type] = titles[i % titles.length];
    out.push({
      id: 900 + i,
      title,
      message,
      alert_type: type,
      read_at: i % 3 === 0 ? iso(BASE_TIME - i * 3600000 + 600000) : null,
      created_at: iso(BASE_TIME - i * 3600000),
      data: { type, link: `${origin}/app/notifications/${900 + i}` },
    });
  }
  return out;
}

function makeAccounts(seed) {
  const token = (email) => crypto.createHash('sha256').update(`${seed}:${email}`).digest('hex');
  return [
    { email: 'operador@sucatas-demo.pt', password: 'Vezuvedi#2025', state: 'ok', id: 42, name: 'Operador Demo', sync_time: 15, print_ping_time: 0 },
    { email: 'auto@sucatas-demo.pt', password: 'Vezuvedi#2025', state: 'ok', id: 43, name: 'Impressão Automática', sync_time: 2, print_ping_time: 20 },
    { email: 'bloqueado@sucatas-demo.pt', password: 'Vezuvedi#2025', state: 'blocked', id: 44, name: 'Conta Bloqueada' },
    { email: 'semacesso@sucatas-demo.pt', password: 'Vezuvedi#2025', state: 'no_desktop', id: 45, name: 'Sem Acesso Desktop' },
    { email: 'porverificar@sucatas-demo.pt', password: 'Vezuvedi#2025', state: 'unverified', id: 46, name: 'Conta Por Verificar' },
  ].map((a) => ({ ...a, access_token: token(a.email) }));
}

function generate({ seed = 1, parts = 450, vehicles = 60, origin }) {
  const r = rng(seed);
  const vehicleRows = makeVehicles(r, vehicles, origin);
  const partRows = makeParts(r, parts, vehicleRows, origin);
  const templates = makeTemplates();
  const labels = [];
  let nextLabelId = 7001;
  for (let i = 0; i < LABEL_KINDS.length && partRows.length; i++) {
    const part = partRows[i % partRows.length];
    const vehicle = vehicleRows.find((v) => v.vid === part.vid) || vehicleRows[0] || null;
    labels.push(makeLabel(nextLabelId++, LABEL_KINDS[i], part, vehicle, templates, origin, iso(BASE_TIME + 86400000 + i * 60000)));
  }
  return {
    seed,
    vehicles: vehicleRows,
    parts: partRows,
    templates,
    labels,
    nextLabelId,
    notifications: makeNotifications(r, origin),
    accounts: makeAccounts(seed),
    rng: r,
  };
}

module.exports = { generate, makeLabel, LABEL_KINDS, fieldsForPart, iso, BASE_TIME };
