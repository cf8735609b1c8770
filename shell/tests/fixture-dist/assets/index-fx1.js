const root = document.getElementById('root');
root.textContent = 'fixture page';
document.body.dataset.loaded = 'yes';
