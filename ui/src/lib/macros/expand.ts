// The macro token language: <NAME> or {NAME} (letters only, any case) is replaced by its value in one
// left-to-right pass; inserted text is never scanned again, and unknown names stay as written.

export interface ExpandContext {
  myCall: string;
  myName: string;
  myQth: string;
  myGrid: string;
  /** The call passed in, else the entry form's call. */
  call: string;
  opName: string;
  rstSent: string;
  /**
   * What <EXCH> sends, read as each token is met: a LOGIT earlier in the same template has
   * raised the exchange serial and the log's next serial by then.
   */
  exch: () => string;
  now: Date;
  /** Called as the LOGIT token is met when the macro is really sent. */
  logIt: (() => void) | null;
}

const TOKEN = /<([A-Za-z]+)>|\{([A-Za-z]+)\}/g;
const pad2 = (n: number) => String(n).padStart(2, '0');

export function utcTime(d: Date): string {
  return pad2(d.getUTCHours()) + pad2(d.getUTCMinutes());
}

export function utcDate(d: Date): string {
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

/** The exchange <EXCH> sends: the fixed text, or the next serial with at least 3 digits. */
export function exchValue(exchText: string, nextSerial: number): string {
  return exchText !== '' ? exchText : String(nextSerial).padStart(3, '0');
}

export function expandTemplate(template: string, ctx: ExpandContext): string {
  return template.replace(TOKEN, (whole: string, angle?: string, brace?: string) => {
    switch ((angle ?? brace ?? '').toUpperCase()) {
      case 'MYCALL':
        return ctx.myCall || 'MYCALL';
      case 'NAME':
      case 'MYNAME':
        return ctx.myName;
      case 'QTH':
      case 'MYQTH':
        return ctx.myQth;
      case 'LOC':
      case 'MYLOC':
        return ctx.myGrid;
      case 'GRID':
        return ctx.myGrid.slice(0, 4);
      case 'CALL':
        return ctx.call;
      case 'OPNAME':
        return ctx.opName;
      case 'RST':
        return ctx.rstSent || '599';
      case 'UTC':
        return utcTime(ctx.now);
      case 'DATE':
        return utcDate(ctx.now);
      case 'EXCH':
      case 'SERIAL':
        return ctx.exch();
      case 'CRLF':
        return '\n';
      case 'LOGIT':
        ctx.logIt?.();
        return '';
      default:
        return whole;
    }
  });
}
