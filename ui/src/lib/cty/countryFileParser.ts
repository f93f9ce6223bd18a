// The country file (cty.dat, WL_CTY.DAT, the bigcty.dat of a BIG CTY archive) turned into DXCC
// entities with their zones and continent, and the lookup of a call's entity.
//
// Format: records ended by ";". A record's first line is its header "name: CQ: ITU: continent:
// lat: lon: UTC offset: primary prefix" (a "*" before the prefix marks a WAE-only entity); the rest
// is a list of tokens separated by ",": prefixes, or exact calls after "=", each optionally carrying
// "(cq)", "[itu]", "{continent}", "<lat/lon>" and "~offset~".

export interface CountryEntity {
  name: string;
  cq: number;
  /** Null when the file's ITU field is not a number: an absent zone, never NaN. */
  itu: number | null;
  cont: string;
  prefix: string;
  wae: boolean;
}

export interface CountryAlias {
  entity: CountryEntity;
  cq?: number;
  itu?: number;
  cont?: string;
}

export interface CountryMatch {
  entity: CountryEntity;
  cq: number;
  itu: number | null;
  cont: string;
}

/** Call parts that say how the station operates, not where. */
const DROPPED_PARTS = new Set(['P', 'M', 'QRP', 'QRPP', 'A', 'B', 'LH', 'J', 'R', 'T']);
/** Maritime and aeronautical mobile: no country at all. */
const NO_COUNTRY_PARTS = new Set(['MM', 'AM']);

/** CQ zone by call-area digit, for the two entities whose zone follows the digit. */
const CALL_AREA_ZONES: Record<string, Record<string, number>> = {
  K: { 0: 4, 1: 5, 2: 5, 3: 5, 4: 5, 5: 4, 6: 3, 7: 3, 8: 4, 9: 4 },
  VE: { 1: 5, 2: 5, 3: 4, 4: 4, 5: 4, 6: 4, 7: 3, 8: 1, 9: 5 },
};

const isSingleDigit = (part: string) => part.length === 1 && part >= '0' && part <= '9';

function withoutCommentLines(text: string): string {
  return text
    .split(/\r?\n/)
    .filter((line) => !/^[ \t]*#/.test(line))
    .join('\n');
}

/** Cuts the first match of `re` out of the token; gives the captured text. */
function take(token: { rest: string }, re: RegExp): string | undefined {
  const m = re.exec(token.rest);
  if (!m) return undefined;
  token.rest = token.rest.slice(0, m.index) + token.rest.slice(m.index + m[0].length);
  return m[1];
}

export class CountryFileParser {
  readonly exact = new Map<string, CountryAlias>();
  readonly prefixes = new Map<string, CountryAlias>();
  maxPrefixLen = 0;
  readonly entities: CountryEntity[] = [];

  get size(): number {
    return this.entities.length;
  }

  /** Never fails: records that cannot be read are skipped. */
  static parse(text: string): CountryFileParser {
    const db = new CountryFileParser();
    for (const raw of withoutCommentLines(String(text ?? '')).split(';')) {
      const piece = raw.trim();
      if (piece) db.#addRecord(piece);
    }
    return db;
  }

  #addRecord(piece: string): void {
    const nl = piece.indexOf('\n');
    const header = nl < 0 ? piece : piece.slice(0, nl);
    const fields = header.split(':').map((f) => f.trim());
    if (fields.length < 8) return;
    const cq = parseInt(fields[1], 10);
    if (Number.isNaN(cq)) return;
    const itu = parseInt(fields[2], 10);
    const primary = fields[7];
    const wae = primary.startsWith('*');
    const entity: CountryEntity = {
      name: fields[0],
      cq,
      itu: Number.isNaN(itu) ? null : itu,
      cont: fields[3].toUpperCase(),
      prefix: wae ? primary.slice(1) : primary,
      wae,
    };
    this.entities.push(entity);
    if (nl < 0) return;
    for (const t of piece.slice(nl + 1).split(',')) {
      const token = t.trim();
      if (token) this.#addToken(token, entity);
    }
  }

  #addToken(text: string, entity: CountryEntity): void {
    const exact = text.startsWith('=');
    const token = { rest: exact ? text.slice(1) : text };
    const alias: CountryAlias = { entity };
    // Most tokens are a bare prefix or call: no modifier to look for.
    if (/[([{<~]/.test(token.rest)) readModifiers(token, alias);
    const key = token.rest.trim().toUpperCase();
    if (!key) return;
    if (exact) {
      this.exact.set(key, alias);
    } else {
      this.prefixes.set(key, alias);
      if (key.length > this.maxPrefixLen) this.maxPrefixLen = key.length;
    }
  }
  /** The call's entity with its zones and continent, or null. */
  lookup(call: string): CountryMatch | null {
    const whole = String(call ?? '').trim().toUpperCase();
    if (!whole) return null;
    const exact = this.exact.get(whole);
    if (exact) return matchOf(exact);

    const all = whole.split('/').filter((p) => p !== '');
    if (all.some((p) => NO_COUNTRY_PARTS.has(p))) return null;
    const parts = all.filter((p) => !DROPPED_PARTS.has(p));
    if (parts.length === 0) return null;

    let base: string;
    let areaRule: boolean;
    const digit = parts.find(isSingleDigit);
    const others = parts.filter((p) => !isSingleDigit(p));
    if (parts.length === 1) {
      base = parts[0];
      areaRule = true;
      const alias = this.exact.get(base);
      if (alias) return matchOf(alias);
    } else if (digit !== undefined && others.length > 0) {
      // W1AW/4 is worked from call area 4: W4AW.
      const longest = others.reduce((a, b) => (b.length > a.length ? b : a));
      base = longest.replace(/[0-9]/, digit);
      areaRule = true;
    } else {
      // A prefix written before or after the home call: the shorter part names the country.
      base = parts.reduce((a, b) => (b.length < a.length ? b : a));
      areaRule = false;
    }

    for (let n = Math.min(base.length, this.maxPrefixLen); n >= 1; n--) {
      const alias = this.prefixes.get(base.slice(0, n));
      if (!alias) continue;
      const match = matchOf(alias);
      const zones = CALL_AREA_ZONES[alias.entity.prefix];
      const areaDigit = /[0-9]/.exec(base)?.[0];
      if (areaRule && alias.cq === undefined && zones && areaDigit !== undefined) {
        match.cq = zones[areaDigit] ?? match.cq;
      }
      return match;
    }
    return null;
  }
}

/** Takes "(cq)", "[itu]" and "{continent}" into the alias and drops "<lat/lon>" and "~offset~" (the first of each). */
function readModifiers(token: { rest: string }, alias: CountryAlias): void {
  const cq = take(token, /\((\d+)\)/);
  if (cq !== undefined) alias.cq = parseInt(cq, 10);
  const itu = take(token, /\[(\d+)\]/);
  if (itu !== undefined) alias.itu = parseInt(itu, 10);
  const cont = take(token, /\{([A-Za-z]{2})\}/);
  if (cont !== undefined) alias.cont = cont.toUpperCase();
  take(token, /(<[^>]*>)/);
  take(token, /(~[^~]*~)/);
}

function matchOf(alias: CountryAlias): CountryMatch {
  return {
    entity: alias.entity,
    cq: alias.cq ?? alias.entity.cq,
    itu: alias.itu ?? alias.entity.itu,
    cont: alias.cont ?? alias.entity.cont,
  };
}
