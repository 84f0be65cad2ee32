// Runs the Khronos glTF validator on every .glb file under the given folders
// (or on the given files) and fails when any of them has an error.
//
//   node validate_gltf.js VALIDATOR_DIR PATH...
//
// VALIDATOR_DIR is the folder that tools/deps.sh installs the npm package
// gltf-validator into (it holds node_modules/gltf-validator). Without it the
// script prints why and exits 77, which CTest reports as skipped. Warnings
// and notes are listed but do not fail the run.
'use strict';

const fs = require('fs');
const path = require('path');

const SKIPPED = 77;
const SEVERITIES = ['error', 'warning', 'info', 'hint'];
const MAX_LISTED = 20; // errors and warnings listed per file

function glbFiles(target, into) {
    const stat = fs.statSync(target);
    if (stat.isDirectory()) {
        for (const name of fs.readdirSync(target).sort()) {
            glbFiles(path.join(target, name), into);
        }
    } else if (target.toLowerCase().endsWith('.glb')) {
        into.push(target);
    }
    return into;
}

async function main() {
    const [validatorDir, ...targets] = process.argv.slice(2);
    if (!validatorDir || targets.length === 0) {
        console.error('usage: node validate_gltf.js VALIDATOR_DIR PATH...');
        return 2;
    }
    let validator;
    try {
        validator = require(path.resolve(validatorDir, 'node_modules', 'gltf-validator'));
    } catch (error) {
        console.log(`SKIPPED: the glTF validator is not installed in ${validatorDir} ` +
                    '(tools/deps.sh installs it from the npm registry when it can reach it)');
        return SKIPPED;
    }

    const files = [];
    for (const target of targets) {
        glbFiles(target, files);
    }
    if (files.length === 0) {
        console.error(`no .glb file found under ${targets.join(', ')}`);
        return 1;
    }

    let failed = 0;
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 0,
        });
        const issues = report.issues;
        console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                    `${issues.numInfos} infos`);
        const shown = issues.messages.filter((message) => message.severity <= 1);
        for (const message of shown.slice(0, MAX_LISTED)) {
            console.log(`  ${SEVERITIES[message.severity]} ${message.code} ${message.pointer || ''}: ` +
                        message.message);
        }
        if (shown.length > MAX_LISTED) {
            console.log(`  ... and ${shown.length - MAX_LISTED} more`);
        }
        if (issues.numErrors > 0) {
            ++failed;
        }
    }
    console.log(`${files.length} files validated, ${failed} with errors`);
    return failed === 0 ? 0 : 1;
}

main().then((code) => process.exit(code), (error) => {
    console.error(`validation failed: ${error}`);
    process.exit(1);
});
