/** The text of a failure: a command's error text as it is, else the error's message. */
export const errorText = (why: unknown): string => (why instanceof Error ? why.message : String(why));
