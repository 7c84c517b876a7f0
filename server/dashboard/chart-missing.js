// Stands in for the chart library when the server was built without it (no `npm ci` in
// server/dashboard): the dashboard shows its tables and a note in place of each chart.
window.Chart = undefined;
