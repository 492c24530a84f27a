<?php
// Runs once in the first-run setup, with the installer PHP: notes when the stack was set up.
$root = dirname(__DIR__, 3);
file_put_contents(__DIR__ . '/installed.txt', date('c') . " in $root\n");
