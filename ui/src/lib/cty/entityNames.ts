// Entities named in the program's own tables, recognised whatever a country file calls them: the
// publisher writes "United States", other copies (the one the program carries among them) "United
// States of America". The primary prefix is the same in all of them.

const PRIMARY_PREFIX: Record<string, string> = {
  'United States': 'K',
  Canada: 'VE',
};

/** Whether the entity is the one the table calls `name`. */
export function entityIs(entity: { name: string; prefix: string }, name: string): boolean {
  return entity.name === name || (Object.hasOwn(PRIMARY_PREFIX, name) && entity.prefix === PRIMARY_PREFIX[name]);
}
