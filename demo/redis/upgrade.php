<?php
// Runs after Redis is updated, with the installer PHP: a note of when, and of the revision
// the update brought.
$root = dirname(__DIR__, 2);
$info = json_decode((string) @file_get_contents("$root/packages/redis/info.json"), true);
$revision = is_array($info) && isset($info['mod']) ? $info['mod'] : '?';
file_put_contents("$root/apps/redis/logs/upgraded.txt", date('c') . " revision $revision\n", FILE_APPEND);
