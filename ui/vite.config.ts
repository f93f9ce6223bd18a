import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig(({ mode }) => ({
  plugins: [svelte()],
  publicDir: 'static',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    reportCompressedSize: false,
  },
  // Components under test must load Svelte's browser build, not its server build.
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  test: {
    // Rules run in plain Node; a test file that needs a DOM says so in its first line
    // (`// @vitest-environment jsdom`), so that only those pay for building one.
    environment: 'node',
    include: ['src/**/*.test.ts'],
    // A test's own waits are short; the limit is one a loaded 2-core machine meets (files are
    // transformed while others run, and jsdom starts slowly there).
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
}));
