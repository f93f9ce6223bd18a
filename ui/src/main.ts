import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { IpcBridge } from './lib/ipc/bridge';

// The bridge, reachable from the console and from browser automation (the end-to-end tests run
// commands through the same road as the views).
(globalThis as { zuvBridge?: typeof IpcBridge }).zuvBridge = IpcBridge;

mount(App, { target: document.body });
