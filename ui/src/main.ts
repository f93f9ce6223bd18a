import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { IpcBridge } from './lib/ipc/bridge';
import { logStore } from './lib/stores/log.svelte';

// The bridge and this window's log model, reachable from the console and from browser automation
// (the end-to-end tests run commands and edits through the same roads as the views).
(globalThis as { zuvBridge?: typeof IpcBridge }).zuvBridge = IpcBridge;
(globalThis as { zuvLog?: typeof logStore }).zuvLog = logStore;

mount(App, { target: document.body });
