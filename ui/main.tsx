import { render } from "preact";
import "./style/fonts";
import "./style/app.css";
import { installBridge } from "./core";
import "./extensions";
import { App } from "./views/App";

installBridge();
render(<App />, document.getElementById("app")!);
