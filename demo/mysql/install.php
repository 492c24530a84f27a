<?php
// Runs once after MariaDB is installed, with the installer PHP: makes its data folder.
// mariadb-install-db splits paths at blanks, so it fills a scratch folder whose content is
// then copied into place (a data folder holds no absolute paths).
$app = dirname(__DIR__, 2) . '/apps/mysql';
if (is_dir("$app/data/mysql")) {
    exit(0);
}
foreach (['data', 'logs', 'tmp'] as $dir) {
    if (!is_dir("$app/$dir")) {
        mkdir("$app/$dir", 0755, true);
    }
}
$tool = is_executable('/usr/bin/mariadb-install-db') ? '/usr/bin/mariadb-install-db' : '/usr/bin/mysql_install_db';
$scratch = sys_get_temp_dir() . '/kestu-demo-db.' . getmypid();
$args = [$tool, '--no-defaults', "--datadir=$scratch/data", '--auth-root-authentication-method=normal', '--skip-test-db'];
$uid = function_exists('posix_geteuid') ? posix_geteuid() : (int) trim((string) shell_exec('id -u'));
if ($uid === 0) {
    $args[] = '--user=root';
}
$log = "$app/logs/install-db.log";
$run = function (array $command) use ($log) {
    $p = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['file', $log, 'a'], 2 => ['file', $log, 'a']], $pipes);
    return is_resource($p) ? proc_close($p) : 1;
};
if ($run($args) === 0) {
    $run(['cp', '-a', "$scratch/data/.", "$app/data/"]);
}
$run(['rm', '-rf', $scratch]);
