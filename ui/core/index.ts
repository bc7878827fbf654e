export { invoke, Channel, installBridge, type Json } from "./bridge";
export { shell, notification, autostart } from "./platform";
