// Runs before the deferred main module: the schema library must never generate code at run time,
// since the page's policy allows no eval.
globalThis.__zod_globalConfig = Object.assign(globalThis.__zod_globalConfig || {}, { jitless: true });
