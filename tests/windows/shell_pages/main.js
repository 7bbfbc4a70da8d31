window.mainScriptRan = true;
