// The chart library's modules as the page's globals, the way the chart pages expect them.
import * as am4core from "@amcharts/amcharts4/core";
import * as am4charts from "@amcharts/amcharts4/charts";
import am4themes_animated from "@amcharts/amcharts4/themes/animated";
import am4lang_pt_BR from "@amcharts/amcharts4/lang/pt_BR";

window.am4core = am4core;
window.am4charts = am4charts;
window.am4themes_animated = am4themes_animated;
window.am4lang_pt_BR = am4lang_pt_BR;
