const { invoke } = window.__KESTREL__.core;

let greetInputEl;
let greetMsgEl;

async function greet() {
  // Learn more about Kestrel commands at https://kestrel.example/docs/commands
  greetMsgEl.textContent = await invoke("greet", {
    name: greetInputEl.value,
  });
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});
