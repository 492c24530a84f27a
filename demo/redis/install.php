<?php
// Runs once after Redis is installed, with the installer PHP: the folders the server
// writes to, and a note of when it was installed.
$app = dirname(__DIR__, 2) . '/apps/redis';
foreach (['logs', 'data'] as $dir) {
    if (!is_dir("$app/$dir")) {
        mkdir("$app/$dir", 0755, true);
    }
}
file_put_contents("$app/logs/installed.txt", date('c') . "\n");
