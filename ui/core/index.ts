export { invoke, Channel, installBridge, type Json } from "./bridge";
export { shell, notification, autostart } from "./platform";
export { log, flog, type LogLevel } from "./log";
export { createStore, type Store } from "./store";
export { readStored, writeStored, removeStored, readStoredJson } from "./storage";
