import { render } from "preact";
import "./style/fonts";
import "./style/app.css";
import { installBridge } from "./core/bridge";
import "./extensions";
import { App } from "./views/frame/App";

installBridge();
render(<App />, document.getElementById("app")!);
